#pragma once
// Tests of the fixed windows at other screen DPIs. The logical DPI is read
// once, when the application object starts, so each DPI runs in a child copy
// of the test program, started as the program starts itself (no Qt scaling)
// with QT_FONT_DPI giving the DPI, and told the DPI it must see.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace DpiChild {

constexpr const char* variable = "CLIPVANE_TEST_DPI";

// The DPI a child was started for; 0 in the ordinary run.
inline int requestedDpi() { return qEnvironmentVariableIntValue(variable); }

// Runs the tests that filter matches in a child at dpi: success when they
// ran, at least one of them, and all passed.
inline ::testing::AssertionResult passesAt(int dpi, const QString& filter) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
    env.insert(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
    env.insert(QString::fromLatin1(variable), QString::number(dpi));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForFinished(60000))
        return ::testing::AssertionFailure() << "the child at " << dpi << " dpi did not finish";
    const QString output = QString::fromLocal8Bit(child.readAll());
    static const QRegularExpression ran(QStringLiteral("\\[  PASSED  \\] [1-9]"));
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !ran.match(output).hasMatch() ||
        output.contains(QLatin1String("[  SKIPPED ]")))
        return ::testing::AssertionFailure() << "at " << dpi << " dpi:\n" << output.toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace DpiChild
