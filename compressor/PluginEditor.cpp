#include "PluginEditor.h"

PardellAudioProcessorEditor::PardellAudioProcessorEditor (PardellAudioProcessor& owner,
                                                          juce::AudioProcessorValueTreeState& vts)
    : AudioProcessorEditor (owner),
      audioProcessor (owner),
      valueTreeState (vts),
      lastValueRows { owner.lastValues[0], owner.lastValues[1], owner.lastValues[2], owner.lastValues[3], owner.lastValues[4] }
{
    addAndMakeVisible (bgImage);
    addAndMakeVisible (logo);
    addAndMakeVisible (soloLabel);

    for (int k = 0; k < 3; ++k)
    {
        addAndMakeVisible (crossoverKnobs[(size_t) k]);
        addAndMakeVisible (crossoverLabels[(size_t) k]);
        crossoverKnobs[(size_t) k].bandIndex = k;
    }

    // Knob k stands for the lowest, middle and highest split in turn.
    const char* crossoverIds[] { "crossoverFreqB", "crossoverFreqA", "crossoverFreqC" };

    for (size_t k = 0; k < 3; ++k)
        crossoverAttachments[k] = std::make_unique<SliderAttachment> (audioProcessor.parameters, crossoverIds[k], crossoverKnobs[k]);

    for (size_t k = 0; k < 3; ++k)
        crossoverLabels[k].setValueToLabel (crossoverKnobs[k].getValue());

    for (size_t i = 0; i < 4; ++i)
    {
        const auto n = juce::String ((int) i + 1);

        for (juce::Component* child : std::initializer_list<juce::Component*> { &bandLabels[i], &meters[i], &ratioKnobs[i], &thresholdKnobs[i],
                                                                                 &attackKnobs[i], &releaseKnobs[i], &gainKnobs[i], &soloButtons[i] })
            addAndMakeVisible (child);

        thresholdAttachments[i] = std::make_unique<SliderAttachment> (audioProcessor.parameters, "threshold" + n, thresholdKnobs[i]);
        ratioAttachments[i] = std::make_unique<SliderAttachment> (audioProcessor.parameters, "ratio" + n, ratioKnobs[i]);
        attackAttachments[i] = std::make_unique<SliderAttachment> (audioProcessor.parameters, "attack" + n, attackKnobs[i]);
        releaseAttachments[i] = std::make_unique<SliderAttachment> (audioProcessor.parameters, "release" + n, releaseKnobs[i]);
        makeUpAttachments[i] = std::make_unique<SliderAttachment> (audioProcessor.parameters, "makeUp" + n, gainKnobs[i]);
        soloAttachments[i] = std::make_unique<ButtonAttachment> (audioProcessor.parameters, "solo" + n, soloButtons[i]);

        for (auto* knob : { &thresholdKnobs[i], &ratioKnobs[i], &attackKnobs[i], &releaseKnobs[i], &gainKnobs[i] })
            knob->bandIndex = (int) i;
    }

    addAndMakeVisible (lockButton);
    lockAttachment = std::make_unique<ButtonAttachment> (audioProcessor.parameters, "lock", lockButton);

    // Callbacks only now, after every attachment has set its control: opening the editor
    // runs no handler and records nothing.
    const LinkedKind kinds[] { { thresholdKnobs, 0, "threshold" }, { ratioKnobs, 1, "ratio" }, { attackKnobs, 2, "attack" },
                               { releaseKnobs, 3, "release" }, { gainKnobs, 4, "makeUp" } };

    for (const auto& kind : kinds)
    {
        for (auto& knob : kind.knobs)
        {
            knob.onValueChange = [this, &knob, kind] { linkBandKnob (knob, kind); };
            knob.onDragStart = [this, &knob] { draggedBand = knob.bandIndex; };
            knob.onDragEnd = [this] { draggedBand = -1; };
        }
    }

    for (auto& knob : crossoverKnobs)
        knob.onValueChange = [this, &knob] { guardCrossover (knob); };

    setSize (730, 480);
}

//==============================================================================
void PardellAudioProcessorEditor::linkBandKnob (SmallKnob& knob, const LinkedKind& kind)
{
    const auto band = knob.bandIndex;
    auto* recorded = lastValueRows[kind.row];

    if (valueTreeState.getRawParameterValue ("lock")->load() != 0.0f)
    {
        if (knob.doubleClickPending)
        {
            // A double-click reset spreads the default to the other bands.
            for (int j = 0; j < 4; ++j)
                if (j != band)
                    kind.knobs[(size_t) j].setValue (knob.getDoubleClickReturnValue(), juce::sendNotification);

            knob.doubleClickPending = false;
        }
        else if (draggedBand == band)
        {
            // The dragged knob carries the others by the same amount in parameter units,
            // each held inside the dragged parameter's range.
            const auto delta = knob.getValue() - (double) recorded[band];
            const auto range = valueTreeState.getParameterRange (kind.prefix + juce::String (band + 1));
            const auto lo = range.start;
            const auto hi = juce::jmax (range.start, range.end);

            for (int j = 0; j < 4; ++j)
            {
                if (j == band)
                    continue;

                recorded[j] = juce::jmax (lo, juce::jmin (hi, recorded[j] + (float) delta));
                kind.knobs[(size_t) j].setValue (recorded[j], juce::sendNotification);
            }
        }
    }

    recorded[band] = (float) knob.getValue();
}

void PardellAudioProcessorEditor::guardCrossover (SmallKnob& knob)
{
    // Published by the audio thread; a stale bound is corrected by the engine's own write-back.
    // Guard and rule cannot override each other for ever: the rule only ever lowers the lowest
    // split and raises the highest, as this guard does, so those two settle whichever block's
    // bounds are read. The middle split's bounds can cross when the three stand crowded
    // (2000/1900/2100 gives 2375 and 1680); no value satisfies both then, so the guard leaves
    // the value the engine wrote back. Bounds that do not cross hold the rule's own result,
    // so a clamp into them is one the next block keeps.
    const auto& limits = audioProcessor.engine.crossoverLimits;
    const auto value = knob.getValue();
    const auto lowerA = (double) limits[0].load (std::memory_order_relaxed);
    const auto lowerC = (double) limits[1].load (std::memory_order_relaxed);
    const auto upperA = (double) limits[2].load (std::memory_order_relaxed);
    const auto upperB = (double) limits[3].load (std::memory_order_relaxed);

    switch (knob.bandIndex)
    {
        case 0:
            if (value > upperB)
                knob.setValue (upperB, juce::sendNotification);
            break;

        case 1:
            if (lowerA > upperA)
                break;

            if (lowerA > value)
                knob.setValue (lowerA, juce::sendNotification);
            else if (value > upperA)
                knob.setValue (upperA, juce::sendNotification);
            break;

        case 2:
            if (lowerC > value)
                knob.setValue (lowerC, juce::sendNotification);
            break;

        default:
            break;
    }

    crossoverLabels[(size_t) knob.bandIndex].setValueToLabel (knob.getValue());
}

//==============================================================================
void PardellAudioProcessorEditor::resized()
{
    bgImage.setBounds (0, 0, getWidth(), getHeight());
    logo.setBounds (590, 36, 100, 100);

    for (size_t i = 0; i < 4; ++i)
    {
        auto& threshold = thresholdKnobs[i];
        threshold.setBounds (60 + 170 * (int) i, 170, 62, 75);

        auto& attack = attackKnobs[i];
        attack.setBounds (threshold.getX() - 25, threshold.getBottom() + 10, 50, 70);
        releaseKnobs[i].setBounds (attack.getRight() + 10, attack.getY(), 50, 70);
        ratioKnobs[i].setBounds (attack.getX(), attack.getBottom() + 10, 50, 70);
        gainKnobs[i].setBounds (attack.getRight() + 10, attack.getBottom() + 10, 50, 70);

        auto& meter = meters[i];
        meter.setBounds (threshold.getRight() + 30, threshold.getY() - 20,
                         meter.rightBandBounds.getRight() + 20, meter.leftBandBounds.getBottom() + 28);

        bandLabels[i].setBounds (threshold.getX() - 30, threshold.getY() - 30, 160, 15);
        soloButtons[i].setBounds (gainKnobs[i].getX() - 5, gainKnobs[i].getBottom() + 30, 50, 50);
    }

    for (size_t k = 0; k < 3; ++k)
    {
        // Each crossover knob stands over the boundary between two bands.
        crossoverKnobs[k].setBounds (ratioKnobs[k + 1].getX() - 43, 60, 62, 80);
        crossoverLabels[k].setBounds (crossoverKnobs[k].getX() - 4, crossoverKnobs[k].getY() - 32, 70, 22);
    }

    lockButton.setBounds (55, crossoverKnobs[0].getY() + 15, 50, 60);

    const auto& first = soloButtons[0];
    const auto& last = soloButtons[3];
    const auto soloX = first.getX() + first.getWidth() / 2 - 1;
    soloLabel.setBounds (soloX, first.getY() - 20, last.getX() + last.getWidth() / 2 + 1 - soloX, 13);
}
