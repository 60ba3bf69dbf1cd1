#include "programming/UnitFrameTracks.h"

#include "core/AppUnit.h"
#include "programming/UnitFrameTracksRotator2.h"

TFrameTracks::TFrameTracks(QWidget* parent) : TMenuFrame(parent)
{
    setObjectName(QStringLiteral("TFrameTracks"));
    setAccessibleName(QStringLiteral("Треки"));
    // The pages and the two actions not built yet answer "soon".
    TracksSpeedButtonLog = addPageButton(QStringLiteral("TracksSpeedButtonLog"), QStringLiteral("Эфирные логи"), 61,
                                         QStringLiteral("TFrameTracksLog"), {});
    TracksSpeedButtonEvents = addPageButton(QStringLiteral("TracksSpeedButtonEvents"),
                                            QStringLiteral("События, особые дни"), 61,
                                            QStringLiteral("TFrameTracksEvents"), {});
    TracksSpeedButtonRotator2 = addPageButton(QStringLiteral("TracksSpeedButtonRotator2"), QStringLiteral("Ротатор песен"),
                                              61, QStringLiteral("TFrameTracksRotator2"),
                                              [] { return new TFrameTracksRotator2(); });
    const auto soon = [] {
        if (App)
            App->soon();
    };
    sSpeedButton2 = addActionButton(QStringLiteral("sSpeedButton2"), QStringLiteral("Загрузить демо-треки"), 40, soon);
    sSpeedButtontest = addActionButton(QStringLiteral("sSpeedButtontest"), QStringLiteral("Рестарт приложения"), 40, soon);
    finish();
}
