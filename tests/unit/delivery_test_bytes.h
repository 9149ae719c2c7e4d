#pragma once
// Repeatable pseudo-random bytes, hostile reply shapes and readable failure
// messages for the upload tests.
#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <ostream>

// Texts in failure messages as text, not as a list of UTF-16 units.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

inline QByteArray RandomBytes(qsizetype Size, quint32 Seed) {
    QRandomGenerator Random(Seed);
    QByteArray Bytes(Size, '\0');
    for (auto& Byte : Bytes)
        Byte = static_cast<char>(Random.bounded(256));
    return Bytes;
}

// Levels arrays, each inside the one before: "[[...]]".
inline QByteArray NestedArrays(int Levels) {
    return QByteArray(Levels, '[') + QByteArray(Levels, ']');
}
