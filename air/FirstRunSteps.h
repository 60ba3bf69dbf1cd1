#pragma once

#include <functional>

// The first-run steps' outside dialogs and content makers. An empty step is not there yet and is
// skipped with a log line; the modal ones are also skipped where no one can answer them.
struct TFirstRunSteps {
    std::function<void()> showAudioDevicesDialog;       // "Настройка звукового тракта"
    std::function<void(int casse)> createStationProfile;  // 2 questionnaire, 1 advert windows, 0 spoken jingles
    std::function<bool(bool force)> createDemoTracks;    // true when it created the demo library
    std::function<void()> setupTTSvoices;
    // Someone sees the screen and can answer a modal step; empty: no one (a run without windows).
    std::function<bool()> someoneAnswers;
};
