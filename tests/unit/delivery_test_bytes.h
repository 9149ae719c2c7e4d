#pragma once
// Repeatable pseudo-random bytes, hostile reply shapes and readable failure
// messages for the upload tests.
#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <ostream>

// Texts in failure messages as text, not as a list of UTF-16 units.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* Out) {
    *Out << '"' << text.toStdString() << '"';
}

inline QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

// levels arrays, each inside the one before: "[[...]]".
inline QByteArray nestedArrays(int levels) {
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}
