#pragma once
// Repeatable pseudo-random bytes for the upload tests.
#include <QByteArray>
#include <QRandomGenerator>

inline QByteArray RandomBytes(qsizetype Size, quint32 Seed) {
    QRandomGenerator Random(Seed);
    QByteArray Bytes(Size, '\0');
    for (auto& Byte : Bytes)
        Byte = static_cast<char>(Random.bounded(256));
    return Bytes;
}
