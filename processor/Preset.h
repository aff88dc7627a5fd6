#pragma once

#include "processor/Parameter.h"
#include <mutex>

// What the preset box and the processor's state operations need of a preset,
// whatever its parameter set.
class PresetBase
{
public:
    virtual ~PresetBase() = default;

    void setName (const juce::String& newName)
    {
        const std::lock_guard<std::mutex> lock (nameLock);
        name = newName;
    }

    juce::String getName() const
    {
        const std::lock_guard<std::mutex> lock (nameLock);
        return name;
    }

    // The state form (every value) and the preset-file form (only values
    // stored in presets) of the preset element, appended to / read from a
    // parent element.
    virtual void saveStateXml (juce::XmlElement& parent) = 0;
    virtual void loadStateXml (const juce::XmlElement& parent) = 0;
    virtual void saveToXml (juce::XmlElement& parent) = 0;
    virtual void loadFromXml (const juce::XmlElement& parent) = 0;

    // The tag of the preset element (the parameter set's type name).
    virtual juce::String getTagName() const = 0;

    // Current values to the stage-side callbacks.
    virtual void pushAllValues() = 0;

    // Preset-level bypass flag, written and read as "bypass"; processing
    // does not read it.
    std::atomic<bool> bypassed { false };

private:
    mutable std::mutex nameLock;
    juce::String name;
};

// The processor's current values of one parameter set: one host-facing value
// per parameter (owned by the processor's parameter list), a name and the
// preset bypass flag.
template <typename... Ts>
class PresetOf : public PresetBase
{
public:
    using SetType = PresetType<Ts...>;
    using Values = std::tuple<ParameterValue<Ts>*...>;

    PresetOf (juce::AudioProcessor& processor, std::shared_ptr<SetType> set)
        : presetType (std::move (set)), tagName (presetType->name)
    {
        createValues (std::index_sequence_for<Ts...> {});
        addAllParameters (processor);
    }

    ~PresetOf() override = default;

    PresetOf (const PresetOf&) = delete;
    PresetOf& operator= (const PresetOf&) = delete;

    template <size_t I>
    auto* get() const noexcept { return std::get<I> (values); }

    template <typename F>
    void forEachValue (F&& f) const
    {
        std::apply ([&f] (auto*... v) { (f (*v), ...); }, values);
    }

    juce::String getTagName() const override { return tagName; }

    // The parameter set the values are bound to; replaced after a rebuild.
    std::shared_ptr<SetType> getPresetType() const { return std::atomic_load (&presetType); }
    void setPresetType (std::shared_ptr<SetType> set) { std::atomic_store (&presetType, std::move (set)); }

    void saveStateXml (juce::XmlElement& parent) override { save (parent, false); }
    void loadStateXml (const juce::XmlElement& parent) override { load (parent, false); }
    void saveToXml (juce::XmlElement& parent) override { save (parent, true); }
    void loadFromXml (const juce::XmlElement& parent) override { load (parent, true); }

    void pushAllValues() override { forEachValue ([] (auto& v) { v.push(); }); }

    // Unbinds every value and waits for calls in flight (see ParameterValue).
    void detachValues() { forEachValue ([] (auto& v) { v.detach(); }); }

    // Binds every value to the same position of set, without sending anything.
    void attachValues (SetType& set) { attachImpl (set, std::index_sequence_for<Ts...> {}); }

    // After a rebuild: binds every value to set and sends it to both
    // callbacks and to the host.
    void rebindParameters (SetType& set) { rebindImpl (set, std::index_sequence_for<Ts...> {}); }

    Values values {};

private:
    template <size_t... Is>
    void createValues (std::index_sequence<Is...>)
    {
        ((std::get<Is> (values) = new ParameterValue<Ts> (std::get<Is> (presetType->parameters))), ...);
        storedInPresets = { std::get<Is> (presetType->parameters).includeInPresets... };
    }

    void addAllParameters (juce::AudioProcessor& processor)
    {
        forEachValue ([&processor] (auto& v) { processor.addParameter (&v); });
    }

    template <size_t... Is>
    void attachImpl (SetType& set, std::index_sequence<Is...>)
    {
        (std::get<Is> (values)->attach (std::get<Is> (set.parameters)), ...);
    }

    template <size_t... Is>
    void rebindImpl (SetType& set, std::index_sequence<Is...>)
    {
        (std::get<Is> (values)->rebind (std::get<Is> (set.parameters)), ...);
    }

    void save (juce::XmlElement& parent, bool presetFileForm)
    {
        auto* e = parent.createNewChildElement (tagName);
        e->setAttribute ("name", getName());
        size_t i = 0;
        forEachValue ([&] (auto& v) {
            if (! presetFileForm || storedInPresets[i])
                v.saveToXml (*e);
            ++i;
        });
        e->setAttribute ("bypass", bypassed.load (std::memory_order_relaxed) ? "1" : "0");
    }

    void load (const juce::XmlElement& parent, bool presetFileForm)
    {
        // Tags match ignoring letter case.
        const juce::XmlElement* e = nullptr;
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tagName))
            {
                e = child;
                break;
            }
        if (e == nullptr)
            return;

        if (e->hasAttribute ("name"))
            setName (e->getStringAttribute ("name"));
        size_t i = 0;
        forEachValue ([&] (auto& v) {
            if (! presetFileForm || storedInPresets[i])
                v.loadFromXml (*e);
            ++i;
        });
        bypassed.store (e->getIntAttribute ("bypass", 0) != 0, std::memory_order_relaxed);
    }

    std::shared_ptr<SetType> presetType;
    const juce::String tagName;
    std::array<bool, sizeof... (Ts)> storedInPresets {};
};
