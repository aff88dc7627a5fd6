#pragma once

// Something that can be told a tempo. The processor keeps a list of listeners
// and hands them the tempo while it holds its chain lock, so a listener may
// rebuild its state (and allocate) in bpmChanged.
class BPMListener
{
public:
    virtual ~BPMListener() = default;
    virtual void bpmChanged (double bpm) = 0;
};
