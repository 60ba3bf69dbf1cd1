#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

// The web data module: remote-control server, the maker's web-service client, updates,
// and the status texts of the remote control that the main window writes.
class TWebDataModule : public QObject {
    Q_OBJECT
public:
    explicit TWebDataModule(QObject* parent = nullptr);
    ~TWebDataModule() override;

    // True when an update installer has been started (the program then stops its start).
    bool installUpdate();

    // Adds the rules of a schedule preset ("ЧАС", "РЕК", "каждый час 1 блок", "шахматка") to schedule id.
    void createScheduleFor(const QString& format, int id);

    // The spoken hour phrase for hour casse (0..23); -1: the hour near now ("начало часа" mid-hour).
    static QString getHumanTime(int casse);
};

extern TWebDataModule* WebDataModule;
