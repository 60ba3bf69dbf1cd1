#pragma once
// Relays made with sox: DTMF keys, a programme of plucked chords, white noise, and their mix.
#include <QDir>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace relay {

inline const QString kKeys = "123A456B789C*0#D";
inline const int kRowHz[4] = {697, 770, 852, 941};
inline const int kColHz[4] = {1209, 1336, 1477, 1633};

class RelayFiles {
public:
    explicit RelayFiles(QString dir) : dir_(std::move(dir)) {}

    QString path(const QString& name) const { return QDir(dir_).filePath(name + ".wav"); }

    // sox -R -n with the effects into a mono name.wav at 44100 Hz; synth gets one generator per input channel.
    QString make(const QString& name, const QStringList& effects, int inChans) const
    {
        QStringList args = {"-R", "-r", "44100", "-c", QString::number(inChans), "-n", "-c", "1", "-b", "16", path(name)};
        return run(args + effects, path(name));
    }
    // From a mono file to stereo: "1 1" both channels, "1 0" left only.
    QString stereo(const QString& name, const QString& mono, const QString& left, const QString& right,
                   const QStringList& more = {}) const
    {
        return run(QStringList{mono, path(name), "remix", left, right} + more, path(name));
    }

    // The keys of a code: 0.3 s of silence, then tone and gap per key, then 0.6 s; each tone is two
    // sines of 0.25 (RMS 0.25).
    QString keys(const QString& name, const QString& code, int toneMs, int gapMs, bool leftOnly) const
    {
        QStringList fx = {"synth", "0.3", "sine", "0", "remix", "-", "vol", "0"};
        for (QChar k : code) {
            const int at = int(kKeys.indexOf(k));
            fx << ":" << "synth" << QString::number(toneMs / 1000.0) << "sine" << QString::number(kRowHz[at / 4]) << "sine"
               << QString::number(kColHz[at % 4]) << "remix" << "-" << "vol" << "0.5";
            fx << ":" << "synth" << QString::number(gapMs / 1000.0) << "sine" << "0" << "remix" << "-" << "vol" << "0";
        }
        fx << ":" << "synth" << "0.6" << "sine" << "0" << "remix" << "-" << "vol" << "0";
        return stereo(name, make(name + "_mono", fx, 2), "1", leftOnly ? "0" : "1");
    }

    // Programme in the centre: plucked chords that change every quarter second (a fixed seed),
    // ten seconds of them, cut or repeated to the length asked.
    QString programme(const QString& name, int seconds) const
    {
        std::mt19937 rng(26);
        std::uniform_int_distribution<int> note(-24, 15);  // semitones around A4
        QStringList fx;
        for (int i = 0; i < 40; ++i) {
            if (i)
                fx << ":";
            fx << "synth" << "0.25";
            for (int n = 0; n < 3; ++n)
                fx << "pluck" << QString::number(440 * std::pow(2.0, note(rng) / 12.0), 'f', 2);
            fx << "remix" << "-" << "vol" << "0.4";
        }
        const QString chords = make(name + "_chords", fx, 3);
        QStringList more = {"trim", "0", QString::number(seconds)};
        if (seconds > 10)
            more = QStringList{"repeat", QString::number((seconds - 1) / 10)} + more;
        return stereo(name, chords, "1", "1", more);
    }

    // White noise of an RMS level, different on the two channels (the right one lags 0.37 s).
    QString noise(const QString& name, double rms, double seconds) const
    {
        const QString mono =
            make(name + "_mono", {"synth", QString::number(seconds + 0.4), "whitenoise", "vol", QString::number(rms / 0.5774)}, 1);
        return stereo(name, mono, "1", "1", {"delay", "0", "0.37", "trim", "0.37", QString::number(seconds)});
    }

    QString mix(const QString& name, const QStringList& parts) const
    {
        if (parts.size() == 1)
            return parts[0];
        QStringList args = {"-m"};
        for (const QString& p : parts)
            args << "-v" << "1" << p;
        return run(args << path(name), path(name));
    }

private:
    // Runs sox; returns the file it writes.
    static QString run(const QStringList& args, const QString& out)
    {
        EXPECT_EQ(QProcess::execute("sox", args), 0) << args.join(' ').toStdString();
        return out;
    }
    QString dir_;
};

}  // namespace relay
