/*
 * Builds the panel's extra controls and ties each bypass switch, the side-chain switch and the
 * knee, mix and output knobs to its parameter through an attachment. Each knob's value box is kept
 * in step with the knob both ways by two callbacks. The destructor drops the attachments before
 * the controls they watch. resized places everything at fixed positions, with columns 170 pixels
 * apart.
 */
#include "MoreControlsPanel.h"

GostrelMoreControlsPanel::GostrelMoreControlsPanel (juce::AudioProcessorValueTreeState& parameters)
{
    addAndMakeVisible (bypassLabel);

    for (size_t k = 0; k < bypassButtons.size(); ++k)
    {
        auto& button = bypassButtons[k];
        // The component and parameter ids run "bypass1" to "bypass4"; k counts from zero, hence
        // the plus one.
        button.setComponentID ("bypass" + juce::String ((int) k + 1));
        button.setClickingTogglesState (true); // a switch from the start, drawn or not
        button.setTooltip (juce::translate ("Passes the band as split: neither compressed nor saturated"));
        addAndMakeVisible (button);
        bypassAttachments[k] = std::make_unique<ButtonAttachment> (parameters, "bypass" + juce::String ((int) k + 1), button);
    }

    sidechainButton.setComponentID ("sidechain");
    sidechainButton.setClickingTogglesState (true);
    sidechainButton.setTooltip (juce::translate ("Each band's detector listens to the Sidechain input, split at the same crossovers"));
    addAndMakeVisible (sidechainButton);
    sidechainAttachment = std::make_unique<ButtonAttachment> (parameters, "sidechain", sidechainButton);

    const std::pair<ValuedKnob*, const char*> knobs[] { { &knee, "knee" }, { &mix, "mix" }, { &output, "output" } };

    for (const auto& [valued, id] : knobs)
    {
        auto& knob = valued->knob;
        knob.setComponentID (id);
        addAndMakeVisible (knob);
        addAndMakeVisible (valued->value);
        valued->attachment = std::make_unique<SliderAttachment> (parameters, id, knob);

        // The box shows the value with its unit and takes a typed one.
        auto& label = valued->value.label;
        label.setComponentID (juce::String (id) + " Value");
        label.setEditable (false, true, false);
        // The box is filled here from the value the attachment has just set, because onValueChange
        // is assigned only on the next line and has not run for it.
        label.setText (knob.getTextFromValue (knob.getValue()), juce::dontSendNotification);
        knob.onValueChange = [&knob, &label] { label.setText (knob.getTextFromValue (knob.getValue()), juce::dontSendNotification); };
        label.onTextChange = [&knob, &label]
        {
            const auto typed = label.getText().trim();

            // As a drag would: the host hears the change inside a gesture.
            if (typed.containsAnyOf ("0123456789"))
            {
                const juce::Slider::ScopedDragNotification gesture (knob);
                knob.setValue (knob.getValueFromText (typed), juce::sendNotificationSync);
            }

            // Rewritten even after a good entry, so the box shows the knob's own formatted value
            // rather than the raw typing; dontSendNotification keeps this from re-entering
            // onTextChange.
            label.setText (knob.getTextFromValue (knob.getValue()), juce::dontSendNotification);
        };
    }

    knee.knob.setTooltip (juce::translate ("Width of the soft knee around every band's threshold; 0 dB is a hard knee"));
    mix.knob.setTooltip (juce::translate ("Compressed share of the output: below 100 % the input is mixed back in (parallel compression)"));
    output.knob.setTooltip (juce::translate ("Level after the mix"));
}

GostrelMoreControlsPanel::~GostrelMoreControlsPanel()
{
    // Attachments go before the controls they are attached to.
    for (auto& attachment : bypassAttachments)
        attachment.reset();

    sidechainAttachment.reset();

    for (auto* valued : { &knee, &mix, &output })
        valued->attachment.reset();
}

void GostrelMoreControlsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey); // the face's own ground
    g.setColour (juce::Colour (0xff2b2b2b));
    // A one-pixel rule at y 88 sits between the bypass row, which ends at 80, and the value boxes,
    // which start at 96.
    g.fillRect (0, 88, getWidth(), 1);
}

void GostrelMoreControlsPanel::resized()
{
    // The bypasses right under the face's solos: one switch per band column.
    for (size_t i = 0; i < bypassButtons.size(); ++i)
        bypassButtons[i].setBounds (90 + 170 * (int) i, 30, 50, 50);

    const auto& first = bypassButtons[0];
    const auto& last = bypassButtons[3];
    const auto labelX = first.getX() + first.getWidth() / 2 - 1;
    // The label spans from the first switch's centre to the last's, one pixel wider on each side:
    // 90 + 25 - 1 gives x 114, and 600 + 25 + 1 - 114 gives width 512.
    bypassLabel.setBounds (labelX, 10, last.getX() + last.getWidth() / 2 + 1 - labelX, 13);

    // The side-chain (wide enough for its name) and the three knobs, each value above its knob.
    sidechainButton.setBounds (first.getX() - 15, 122, 80, 50);
    // Knee lands at x 260, mix at 430 and output at 600, while the side-chain switch sits at 75 in
    // the first column.
    int x = 60 + 170 + 30;

    for (auto* valued : { &knee, &mix, &output })
    {
        // The box is 8 pixels wider than the knob and starts 4 to its left, so it stands centred
        // over it.
        valued->value.setBounds (x - 4, 96, 70, 22);
        valued->knob.setBounds (x, 120, 62, 62);
        x += 170;
    }
}
