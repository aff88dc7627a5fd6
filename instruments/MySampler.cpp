/*
 * Plays one recording per note: onNoteStart derives the resampling step from the root note and
 * both rates and starts the envelope. render walks the recording by that step, adding
 * interpolated, enveloped samples until the position passes the used length. A sound that fails
 * playableSound silences or ends the note.
 */
#include "instruments/MySampler.h"
#include "instruments/SampleReading.h"

Note* MySamplerSound::createVoice() const
{
    return new MySamplerVoice();
}

bool MySamplerVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<MySamplerSound*> (sound) != nullptr;
}

MySamplerSound* MySamplerVoice::playableSound() const
{
    auto* s = dynamic_cast<MySamplerSound*> (instrument);
    if (s == nullptr || s->data == nullptr || s->data->getNumChannels() < 1
        || s->length < 1 || s->length > s->data->getNumSamples())
        return nullptr;
    return s;
}

void MySamplerVoice::onNoteStart()
{
    auto* s = dynamic_cast<MySamplerSound*> (instrument);
    if (s == nullptr)
        return;

    // Note 72, root 60, source 44100 Hz and output 48000 Hz give 2 * 0.91875 = 1.8375 source
    // samples per output sample.
    pitchRatio = std::exp2 (((double) note - (double) s->midiRootNote) / 12.0) * s->sourceSampleRate / getSampleRate();
    sourceSamplePosition = 0.0;
    lgain = rgain = level;

    if (playableSound() == nullptr || ! isPlayableIncrement (pitchRatio))
    {
        // A sound outside its limits, or no output rate: the note is silent.
        clearCurrentNote();
        return;
    }
    startEnvelope (adsr, getSampleRate(), s->envelope);
}

void MySamplerVoice::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    auto* s = playableSound();
    if (s == nullptr || ! isPlayableIncrement (pitchRatio))
    {
        // The check is repeated on every block; a sound that no longer passes ends the note
        // without tail.
        stopNote (0.0f, false);
        return;
    }

    const auto& data = *s->data;
    const int length = s->length;
    const float* leftIn = data.getReadPointer (0);
    const float* rightIn = data.getNumChannels() > 1 ? data.getReadPointer (1) : nullptr;
    const int outs = buffer.getNumChannels();
    float* leftOut = outs > 0 ? buffer.getWritePointer (0) : nullptr;
    float* rightOut = outs > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int k = startSample; k < startSample + numSamples; ++k)
    {
        float l = readInterpolated (leftIn, length, sourceSamplePosition);
        float r = rightIn != nullptr ? readInterpolated (rightIn, length, sourceSamplePosition) : l;
        const float e = adsr.getNextSample();
        l *= lgain * e;
        r *= rgain * e;
        if (rightOut != nullptr)
        {
            leftOut[k] += l;
            rightOut[k] += r;
        }
        else if (leftOut != nullptr)
        {
            leftOut[k] += (l + r) * 0.5f;
        }

        sourceSamplePosition += pitchRatio;
        // Once the position passes the used length, the note ends without tail, even during
        // release, and the rest of the block is left as it was.
        if (sourceSamplePosition > (double) length)
        {
            stopNote (0.0f, false);
            return;
        }
    }
}
