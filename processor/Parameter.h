#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

// Parameters live twice: the stage side (`Parameter`, owned in sets by the
// chain, replaced with the chain on a rebuild) and the host side
// (`ParameterValue`, registered with the framework for the processor's whole
// life, holding the current value and re-bound to each new `Parameter`).

//==============================================================================
// The editor-side callback of a parameter. It is written and run on the
// message thread only. Notifications posted from other threads hold a weak
// reference to it, so a notification that arrives after its parameter is
// gone does nothing.
template <typename T>
class GuiCallback
{
public:
    using Function = std::function<void (T)>;

    GuiCallback() : slot (std::make_shared<Function> (noop())) {}
    GuiCallback (const GuiCallback&) = delete;
    GuiCallback& operator= (const GuiCallback&) = delete;

    GuiCallback& operator= (Function f)
    {
        *slot = f ? std::move (f) : noop();
        return *this;
    }

    void operator() (T v) const { (*slot) (v); }
    std::weak_ptr<Function> weak() const { return slot; }

private:
    static Function noop() { return [] (T) {}; }
    std::shared_ptr<Function> slot;
};

template <typename T>
class Parameter
{
    static_assert (std::is_same_v<T, float> || std::is_same_v<T, bool>, "float or bool parameters only");

public:
    using ValueType = T;
    using Bound = std::conditional_t<std::is_same_v<T, bool>, bool, float>;

    Parameter()
    {
        range.interval = std::is_same_v<T, bool> ? 1.0f : 0.0f;
    }
    virtual ~Parameter() = default;

    Parameter (const Parameter&) = delete;
    Parameter& operator= (const Parameter&) = delete;

    // The stage-side callback. Call sites (the chain's preparation, the
    // processor's hooks) assign it only while no value path can reach this
    // parameter: before it is bound, or after its values were detached.
    virtual void onAudioChange (T v) { audioCallback (v); }

    // The editor-side callback: at once on the message thread, posted from
    // any other thread, dropped without a message manager or when the
    // parameter is gone by the time the posted call runs.
    virtual void onGuiChange (T v)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr)
            return;
        if (mm->isThisTheMessageThread())
        {
            guiCallback (v);
            return;
        }
        std::weak_ptr<typename GuiCallback<T>::Function> target = guiCallback.weak();
        juce::MessageManager::callAsync ([target, v]
        {
            if (auto f = target.lock())
                (*f) (v);
        });
    }

    // Float form: identifier, name (spaces become "_"), bounds, default.
    template <typename U = T, std::enable_if_t<std::is_same_v<U, float>, int> = 0>
    void init (const juce::String& identifier, const juce::String& displayName, float min, float max, float def)
    {
        id = identifier;
        name = displayName.replace (" ", "_");
        minValue = min;
        maxValue = max;
        defaultValue = def;
        range.start = min; // set directly: a flat range (min = max) is allowed here
        range.end = max;
        range.interval = 0.0f;
    }

    // Bool form: bounds false/true, default false.
    template <typename U = T, std::enable_if_t<std::is_same_v<U, bool>, int> = 0>
    void init (const juce::String& identifier, const juce::String& displayName)
    {
        id = identifier;
        name = displayName.replace (" ", "_");
        minValue = false;
        maxValue = true;
        defaultValue = false;
        range = juce::NormalisableRange<float> (0.0f, 1.0f);
        range.interval = 1.0f;
    }

    juce::String id;
    juce::String name;
    std::function<void (T)> audioCallback = [] (T) {};
    GuiCallback<T> guiCallback;
    Bound minValue = Bound (0);
    Bound maxValue = Bound (1);
    Bound defaultValue = Bound (1);
    juce::NormalisableRange<float> range;
    bool includeInPresets = true;
};

void initBoolParameter (Parameter<bool>& p, const juce::String& id, const juce::String& name);

// The identifier of a parameter; one is made up ("Parr1", "Parr2", ... with
// one counter for float and one for bool parameters) when it has none.
juce::String ensureParameterID (Parameter<float>& p);
juce::String ensureParameterID (Parameter<bool>& p);

// The number at the start of an attribute's text (after blanks), or def when
// the attribute is absent; text without a number reads as 0, as the
// framework's reader does. Reads the exponent safely, where the framework's
// reader overflows on long exponents.
double readDoubleAttribute (const juce::XmlElement& element, const juce::String& name, double def);

// Text of a bool parameter: the digits, sign and point are read as a number;
// 0.5 or more is true.
bool parseBoolText (const juce::String& text);

//==============================================================================
// The host-facing value of one parameter.
//
// Value paths (host, editor, XML, push, rebind) may run on any thread at once.
// Each call that reaches the bound `Parameter` registers itself while it does;
// `detach` unbinds the value and waits until no such call is left, so a
// rebuild can then release the old parameter set and its callbacks safely.
// A detached value still stores what it is given; `rebind` sends it on.
template <typename T>
class ParameterValue : public juce::RangedAudioParameter
{
public:
    using ValueType = T;

    explicit ParameterValue (Parameter<T>& p)
        : juce::RangedAudioParameter (juce::ParameterID (ensureParameterID (p)), p.name),
          rangeCopy (p.range), defaultNormalised (defaultOf (p)), lastMin (p.minValue), lastMax (p.maxValue),
          defaultPlain (p.defaultValue)
    {
        attach (p);
        value.store (p.defaultValue, std::memory_order_relaxed);
        normalisedValue.store (normalise (p.defaultValue), std::memory_order_relaxed);
        p.onAudioChange (value.load (std::memory_order_relaxed));
        notifyHost();
    }

    ~ParameterValue() override = default;

    //==========================================================================
    float getValue() const override { return normalisedValue.load (std::memory_order_relaxed); }

    // Host path: stores the value without clamping, fires both callbacks,
    // does not notify the host. A value that is not a finite number is
    // ignored: the parameter keeps its value, so nothing unusable reaches
    // the stages or a saved project.
    void setValue (float x) override
    {
        if (! std::isfinite (x))
            return;
        normalisedValue.store (x, std::memory_order_relaxed);
        if constexpr (std::is_same_v<T, bool>)
            storeValue (! (std::abs (x) < 0.5f)); // rounds to a non-zero integer
        else
            storeValue (lastMax == lastMin ? lastMin : lastMin + (lastMax - lastMin) * x);
        deliver (true);
    }

    float getDefaultValue() const override
    {
        return defaultNormalised;
    }

    juce::String getName (int maximumStringLength) const override { return name.substring (0, maximumStringLength); }
    juce::String getLabel() const override { return {}; }
    bool isBoolean() const override { return std::is_same_v<T, bool>; }

    // A switch has two states and says so, so hosts show and automate it as a
    // switch (the step count comes from the range: 2 for the switch); the
    // float parameters are continuous.
    bool isDiscrete() const override { return std::is_same_v<T, bool>; }

    float getValueForText (const juce::String& text) const override
    {
        if constexpr (std::is_same_v<T, bool>)
            return parseBoolText (text) ? 1.0f : 0.0f;
        else
            return text.getFloatValue();
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return rangeCopy; }

    //==========================================================================
    // Editor path: clamps; audio callback; the GUI callback only for the bool
    // (the slider already shows a float); the host is notified.
    void setValueFromGui (T v)
    {
        setFromControl (v, std::is_same_v<T, bool>);
    }

    // The editor's own control path: as `setValueFromGui`, never echoing to the
    // GUI callback (used by a switch that already shows its state).
    void setValueFromControl (T v) { setFromControl (v, false); }

    // XML path: the attribute named after the parameter, or the default when
    // it is absent; clamped; both callbacks; host notified.
    void loadFromXml (const juce::XmlElement& element)
    {
        T v;
        if constexpr (std::is_same_v<T, bool>)
        {
            v = element.getBoolAttribute (name, defaultPlain);
            v = clampBool (v);
        }
        else
        {
            // Clamped in double so that huge texts convert safely; a text
            // that reads as not-a-number gives the default.
            double d = readDoubleAttribute (element, name, (double) defaultPlain);
            if (std::isnan (d))
                d = defaultPlain;
            if (d < (double) lastMin)
                d = lastMin;
            else if (d > (double) lastMax)
                d = lastMax;
            v = (float) d;
        }
        normalisedValue.store (normalise (v), std::memory_order_relaxed);
        storeValue (v);
        deliver (true);
        notifyHost();
    }

    void saveToXml (juce::XmlElement& element) const
    {
        const auto v = value.load (std::memory_order_relaxed);
        if constexpr (std::is_same_v<T, bool>)
            element.setAttribute (name, v ? 1 : 0);
        else
            element.setAttribute (name, (double) v);
    }

    // Binds an editor slider (message thread): range, reset gesture and both
    // directions of change. Defined with the editor's controls, in
    // ui/ParameterControls.h: the parameter itself knows no widget.
    template <typename U = T, std::enable_if_t<std::is_same_v<U, float>, int> = 0>
    void attachToSlider (juce::Slider& slider, int resetMode, double interval);

    // Sends the current value to the audio callback only.
    void push() { deliver (false); }

    // Binds to p (of a new set) and sends the current value to both
    // callbacks and to the host.
    void rebind (Parameter<T>& p)
    {
        attach (p);
        deliver (true);
        notifyHost();
    }

    // Unbinds and waits until no value path runs the bound parameter's callbacks.
    void detach()
    {
        parameter.store (nullptr);
        while (activeCalls.load() != 0)
            std::this_thread::yield();
    }

    // Binds to p without sending anything. Every set the value is bound to
    // describes the same parameter (same range and default).
    void attach (Parameter<T>& p) { parameter.store (&p); }

    // Runs f with the bound parameter while keeping a rebuild from releasing
    // it; runs otherwise() when no parameter is bound.
    template <typename F, typename G>
    void withParameter (F&& f, G&& otherwise)
    {
        activeCalls.fetch_add (1);
        if (auto* p = parameter.load())
            f (*p);
        else
            otherwise();
        activeCalls.fetch_sub (1);
    }

    void notifyHost() { sendValueChangedMessageToListeners (normalisedValue.load (std::memory_order_relaxed)); }

    //==========================================================================
    std::atomic<Parameter<T>*> parameter { nullptr };
    std::atomic<T> value { T() };
    std::atomic<float> normalisedValue { 0.0f };

private:
    void setFromControl (T in, bool fireGui)
    {
        T v;
        if constexpr (std::is_same_v<T, bool>)
            v = clampBool (in);
        else
            v = in < lastMin ? lastMin : std::min (in, lastMax);
        normalisedValue.store (normalise (v), std::memory_order_relaxed);
        storeValue (v);
        deliver (fireGui);
        notifyHost();
    }

    // Every value path stores first and then delivers, and a rebind binds
    // first and then delivers, so whichever comes last reads the newest
    // value: a change that races a rebuild reaches the new chain either
    // through its own delivery or through the rebind's.
    void storeValue (T v)
    {
        value.store (v);
        changes.fetch_add (1);
    }

    // Sends the current value to the bound parameter's callbacks. Two
    // deliveries may run at once (a host change and a rebind, or two
    // threads changing the value); one that finds the value changed while
    // its callbacks ran sends it again, so the stages never keep an older
    // value than the parameter's. The repeat is bounded: a thread is never
    // held up by another that keeps changing the same value.
    void deliver (bool fireGui)
    {
        withParameter ([&] (Parameter<T>& p)
        {
            for (int attempt = 0; attempt < maxDeliveryAttempts; ++attempt)
            {
                const auto seen = changes.load();
                const T v = value.load();
                p.onAudioChange (v);
                if (fireGui)
                    p.onGuiChange (v);
                if (changes.load() == seen)
                    return;
            }
        }, [] {});
    }

    static constexpr int maxDeliveryAttempts = 16;

    bool clampBool (bool b) const { return b < lastMin ? (bool) lastMin : std::min (b, (bool) lastMax); }

    float normalise (T v) const
    {
        if constexpr (std::is_same_v<T, bool>)
            return v ? 1.0f : 0.0f;
        else
            return lastMax == lastMin ? 0.0f : (v - lastMin) / (lastMax - lastMin);
    }

    static float defaultOf (const Parameter<T>& p)
    {
        if constexpr (std::is_same_v<T, bool>)
            return p.defaultValue ? 1.0f : 0.0f;
        else
            return p.maxValue == p.minValue ? 0.0f : (p.defaultValue - p.minValue) / (p.maxValue - p.minValue);
    }

    std::atomic<int> activeCalls { 0 };
    // Counts stored values; a delivery compares it before and after.
    std::atomic<unsigned> changes { 0 };
    // Copies of the bound parameter's fixed description (every set the value
    // is bound to describes the same parameter), so neither the framework's
    // questions nor the value paths need a parameter set that a rebuild may
    // be replacing.
    const juce::NormalisableRange<float> rangeCopy;
    const float defaultNormalised;
    const float lastMin, lastMax;
    const T defaultPlain;
};

//==============================================================================
// The set of a product's parameters, in template order.
template <typename... Ts>
class PresetOf;

template <typename... Ts>
class PresetType
{
public:
    using Preset = PresetOf<Ts...>;
    static constexpr size_t size = sizeof... (Ts);

    PresetType() = default;
    explicit PresetType (const juce::String& typeName) : name (typeName) {}
    PresetType (const PresetType&) = delete;
    PresetType& operator= (const PresetType&) = delete;

    template <size_t I>
    auto& get() noexcept { return std::get<I> (parameters); }

    template <typename F>
    void forEach (F&& f)
    {
        std::apply ([&f] (auto&... p) { (f (p), ...); }, parameters);
    }

    juce::String name;
    std::tuple<Parameter<Ts>...> parameters;
};

template <typename... Ts>
void clearAudioCallbacks (PresetType<Ts...>& set)
{
    set.forEach ([] (auto& p) { p.audioCallback = [] (typename std::decay_t<decltype (p)>::ValueType) {}; });
}

template <typename... Ts>
void clearGuiCallbacks (PresetType<Ts...>& set)
{
    set.forEach ([] (auto& p) { p.guiCallback = nullptr; });
}
