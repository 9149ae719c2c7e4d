#pragma once
#include <QDateTime>
#include <QString>

// A local time as "yyyy<d>mm<d>dd<between>hh<t>nn<t>ss": zero-padded ASCII
// digits on a 24-hour clock, whatever the locale, as file names and the
// upload history both need.
inline QString formatTimestamp(const QDateTime& when, char dateSep, char between, char timeSep) {
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("%04d%c%02d%c%02d%c%02d%c%02d%c%02d", d.year(), dateSep, d.month(), dateSep, d.day(),
                             between, t.hour(), timeSep, t.minute(), timeSep, t.second());
}
