// The line input's treatment and the output compressor of the audio chain page.
#include "settings/UnitFrameOptionsAudio.h"

#include "core/AppUnit.h"

namespace {

// The effect test on the sound-check side spells this section name out itself when it reads
// fxVolume, so renaming it means changing both places.
const QString kAudio = QStringLiteral("audio");

// The compressor reset: firmer than the defaults.
constexpr int kCompReset[5] = {-20, 30, 2200, 12, 3};

}  // namespace

// Hands the engine only the equaliser switch, with effect number -1, for players 0, 1 and 2.
// Bands, balance and channel options are not passed along, so callers store their settings first
// and call this afterwards.
void TFrameOptionsAudio::applyLineinChain()
{
    if (!App)
        return;
    for (int p : {0, 1, 2})
        App->bassToggleFX(p, -1, lineinEqOnButton->isChecked());
}

void TFrameOptionsAudio::eqButtonClick()
{
    // The panel's visibility also gates the spectrum: the timer asks for a repaint, and the paint
    // handler draws, only while the panel is visible.
    eqPanel->setVisible(eqButton->isChecked());
    if (App)
        App->doDCdetection = eqButton->isChecked();
}

void TFrameOptionsAudio::lineinEqChange()
{
    if (!inited)
        return;
    writeBool(kAudio, QStringLiteral("lineinEq"), lineinEqOnButton->isChecked());
    applyLineinChain();
}

// The sliders hold the gain shifted up by 15 while the settings hold it signed: slider 15 is
// stored as 0, 20 as 5 and 0 as -15. The reset relies on the same shift when it sets 15.
void TFrameOptionsAudio::writeEqBands()
{
    for (int i = 0; i < 10; ++i)
        writeInteger(kAudio, QStringLiteral("lineinEq%1").arg(i), eqBands[size_t(i)]->value() - 15);
}

void TFrameOptionsAudio::eqBandChange()
{
    if (!inited)
        return;
    writeEqBands();
    applyLineinChain();
}

void TFrameOptionsAudio::eqResetButtonClick()
{
    if (!inited)
        return;
    {
        // Marks the changes in this block as the page's own for handlers that test selfChange().
        // The guard ends with the block, and the new values are then stored explicitly.
        SelfChange quiet(this);
        for (auto* band : eqBands)
            band->setValue(15);
        balanceBar->setValue(0);
        killLowButton->setChecked(false);
        killHighButton->setChecked(false);
    }
    writeEqBands();
    applyLineinChain();
    writeInteger(kAudio, QStringLiteral("lineinBalance"), 0);
    applyLineinChain();
    writeBool(kAudio, QStringLiteral("lineinEqLowkill"), false);
    writeBool(kAudio, QStringLiteral("lineinEqHighkill"), false);
    applyLineinChain();
}

// One handler serves four buttons, and a press on any of them rewrites all four keys. The hum tone
// comes from the player the spectrum last drew, and 0 is stored when the filter is off.
void TFrameOptionsAudio::sSpeedButton4Click()
{
    if (!inited || !App)
        return;
    const int player = std::clamp(spectrumPlayer, 0, 7);
    const int idx = App->bassPlayers[size_t(player)].DCFreqIdx;
    log(QStringLiteral("FrameOptionsAudio.sSpeedButton4Click: lineinDCfilterIdx:=") + QString::number(idx));
    writeInteger(kAudio, QStringLiteral("lineinDCfilterIdx"), humFilterButton->isChecked() ? idx : 0);
    writeBool(kAudio, QStringLiteral("lineinSwap"), swapButton->isChecked());
    writeBool(kAudio, QStringLiteral("lineinPhase"), phaseButton->isChecked());
    writeBool(kAudio, QStringLiteral("lineinMono"), monoButton->isChecked());
    applyLineinChain();
}

void TFrameOptionsAudio::compressorOnButtonClick()
{
    if (!inited)
        return;
    writeBool(kAudio, QStringLiteral("mp3Compressor"), compressorOnButton->isChecked());
    if (App)
        App->bassToggleFX(-1, 1, compressorOnButton->isChecked());
}

void TFrameOptionsAudio::writeCompressor()
{
    writeInteger(kAudio, QStringLiteral("mp3CompThreshold"), compThresholdBar->value());
    writeInteger(kAudio, QStringLiteral("mp3CompAttack"), compAttackBar->value());
    writeInteger(kAudio, QStringLiteral("mp3CompRelease"), compReleaseBar->value());
    writeInteger(kAudio, QStringLiteral("mp3CompRatio"), compRatioBar->value());
    writeInteger(kAudio, QStringLiteral("mp3CompGain"), compGainBar->value());
}

// Stores the five values before the switch handler runs, which writes the switch again and passes
// it to the engine.
void TFrameOptionsAudio::compressorBarChange()
{
    if (!inited)
        return;
    writeCompressor();
    compressorOnButtonClick();
}

void TFrameOptionsAudio::compressorResetButtonClick()
{
    {
        SelfChange quiet(this);
        // The order must match kCompReset: threshold -20, attack 30, release 2200, ratio 12, gain
        // 3.
        const std::array<zpage::LevelSlider*, 5> bars = {compThresholdBar, compAttackBar, compReleaseBar, compRatioBar,
                                                         compGainBar};
        for (size_t i = 0; i < bars.size(); ++i)
            bars[i]->setValue(kCompReset[i]);
    }
    // The labels are refreshed directly rather than left to the sliders' signals, which were
    // raised under the guard.
    showCompressorLabels();
    compressorBarChange();
}

void TFrameOptionsAudio::showCompressorLabels()
{
    compThresholdLabel->setText(QString::number(compThresholdBar->value()) + QStringLiteral(" дБ"));
    compAttackLabel->setText(QString::number(compAttackBar->value()) + QStringLiteral(" мс"));
    compReleaseLabel->setText(QString::number(compReleaseBar->value()) + QStringLiteral(" мс"));
    compRatioLabel->setText(QString::number(compRatioBar->value()) + QStringLiteral(":1"));
    compGainLabel->setText(QString::number(compGainBar->value()) + QStringLiteral(" дБ"));
}
