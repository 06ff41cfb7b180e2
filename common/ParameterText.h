#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <optional>
#include <utility>

/** Text a user types for a parameter (in a host's value field, an editor's text box), read
    the way the products show it: a number, optionally followed by the parameter's unit with
    or without an SI prefix ("5 kHz", "5000 Hz", "5000", "-12 dB", "150 ms", "0.15 s"), a
    ratio either way round ("4:1", "1:4", "4 : 1"), or On/Off for a switch. Anything else is
    refused, so that a typing slip never moves a control to the end of its range.
*/
namespace ParameterText
{
    /** The number at the start of the text, and where it ends; nothing without one. */
    inline std::optional<double> leadingNumber (juce::String::CharPointerType& p)
    {
        const auto start = p;
        auto q = p;

        if (*q == '+' || *q == '-')
            ++q;

        int digits = 0;

        while (q.isDigit())     { ++q; ++digits; }

        if (*q == '.')
        {
            ++q;
            while (q.isDigit()) { ++q; ++digits; }
        }

        if (digits == 0)
            return std::nullopt;

        if (*q == 'e' || *q == 'E')
        {
            auto exponent = q + 1;

            if (*exponent == '+' || *exponent == '-')
                ++exponent;

            if (exponent.isDigit())
            {
                q = exponent;
                while (q.isDigit()) ++q;
            }
        }

        const auto number = juce::String (start, q).getDoubleValue();
        p = q;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    /** The factor of a typed unit against the parameter's ("kHz" against "Hz" is 1000, "s"
        against "ms" 1000), or nothing when it is another unit. Prefixes apply to hertz and
        seconds only. */
    inline std::optional<double> unitFactor (const juce::String& typed, const juce::String& unit)
    {
        if (typed.isEmpty() || typed.equalsIgnoreCase (unit))
            return 1.0;

        const auto split = [] (const juce::String& u) -> std::pair<double, juce::String>
        {
            const auto base = u.substring (1);

            if (base.equalsIgnoreCase ("Hz") || base.equalsIgnoreCase ("s"))
            {
                if (u[0] == 'k' || u[0] == 'K')  return { 1.0e3, base };
                if (u[0] == 'm')                 return { 1.0e-3, base };
            }

            return { 1.0, u };
        };

        const auto [unitPrefix, unitBase] = split (unit);
        const auto [typedPrefix, typedBase] = split (typed);

        if (unit.isEmpty() || ! typedBase.equalsIgnoreCase (unitBase))
            return std::nullopt;

        return typedPrefix / unitPrefix;
    }

    /** The value, in the parameter's own units, that the text names; nothing when it names none. */
    inline std::optional<float> plainValueFromText (const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        const auto typed = text.trim();

        if (typed.isEmpty())
            return std::nullopt;

        if (parameter.isBoolean())
        {
            for (auto* on : { "on", "true", "yes", "1" })
                if (typed.equalsIgnoreCase (on))
                    return 1.0f;

            for (auto* off : { "off", "false", "no", "0" })
                if (typed.equalsIgnoreCase (off))
                    return 0.0f;

            return std::nullopt;
        }

        auto p = typed.getCharPointer();
        auto number = leadingNumber (p);

        if (! number.has_value())
            return std::nullopt;

        const auto rest = juce::String (p).removeCharacters (" \t");
        const auto unit = parameter.getLabel().removeCharacters (" \t");
        std::optional<double> value;

        if (unit == ":1")
        {
            // A ratio: "4", "4:1" or, as the editor's knob shows it, "1:4".
            if (rest.isEmpty() || rest == ":1")
            {
                value = number;
            }
            else if (*number == 1.0 && rest.startsWithChar (':'))
            {
                auto afterColon = rest.substring (1).getCharPointer();
                const auto second = leadingNumber (afterColon);

                if (second.has_value() && afterColon.isEmpty())
                    value = second;
            }
        }
        else if (const auto factor = unitFactor (rest, unit))
        {
            value = *number * *factor;
        }

        if (! value.has_value() || ! std::isfinite (*value))
            return std::nullopt;

        // Held to the range before it becomes a float: "1e300" is the top, not undefined.
        const auto& range = parameter.getNormalisableRange();
        return (float) juce::jlimit ((double) range.start, (double) range.end, *value);
    }

    /** The same as a normalised value, for hosts. */
    inline std::optional<float> normalisedFromText (const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        if (const auto plain = plainValueFromText (parameter, text))
            return parameter.convertTo0to1 (*plain);

        return std::nullopt;
    }

    /** Parameters that read typed text by these rules; text they cannot read leaves them where
        they are (VST2 and VST3 clients take any answer as the new value). */
    inline float valueForTypedText (const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        return normalisedFromText (parameter, text).value_or (static_cast<const juce::AudioProcessorParameter&> (parameter).getValue());
    }

    class CheckedFloat : public juce::AudioParameterFloat
    {
    public:
        CheckedFloat (const juce::ParameterID& id, const juce::String& parameterName, juce::NormalisableRange<float> valueRange,
                      float defaultValue, const juce::String& unit = {})
            : AudioParameterFloat (id, parameterName, valueRange, defaultValue, juce::AudioParameterFloatAttributes().withLabel (unit))
        {
        }

        float getValueForText (const juce::String& text) const override    { return valueForTypedText (*this, text); }
    };

    class CheckedBool : public juce::AudioParameterBool
    {
    public:
        CheckedBool (const juce::ParameterID& id, const juce::String& parameterName, bool defaultValue)
            : AudioParameterBool (id, parameterName, defaultValue)
        {
        }

        float getValueForText (const juce::String& text) const override    { return valueForTypedText (*this, text); }
    };
}
