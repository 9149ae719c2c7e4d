#include "app/StartupEnvironment.h"
#include <QCoreApplication>

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(StartupEnvironment)
};

// Qt's ways of scaling windows. A capture is edited in the monitor's own
// pixels, one to one, so none of them may apply whatever the desktop or the
// user's profile set; the logical DPI (Xft.dpi, QT_FONT_DPI) still reaches
// the fonts and the fixed windows, which scale themselves.
const QList<QByteArray> scaleVariables = {
    "QT_SCALE_FACTOR",
    "QT_SCREEN_SCALE_FACTORS",
    "QT_AUTO_SCREEN_SCALE_FACTOR",
    "QT_DEVICE_PIXEL_RATIO",
    "QT_SCALE_FACTOR_ROUNDING_POLICY",
    "QT_USE_PHYSICAL_DPI",
};

}  // namespace

QString displayProblem(const QString& reason) {
    return Texts::tr("clipvane: needs an X11 display (%1)").arg(reason);
}

QString waylandDisplayProblem(const QString& reason) {
    return Texts::tr("clipvane: needs a Wayland display (%1)").arg(reason);
}

StartupPlan planStartup(const QProcessEnvironment& environment) {
    StartupPlan plan;
    plan.unset = scaleVariables;
    plan.instanceDisplay = environment.value(QStringLiteral("DISPLAY"));
    plan.set.append(qMakePair(QByteArray("QT_ENABLE_HIGHDPI_SCALING"), QByteArray("0")));

    // QT_QPA_PLATFORM may list plug-ins to try ("wayland;xcb") and give one
    // options after a colon ("xcb:nograb"); the first one is what Qt tries.
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM")).trimmed();
    const QString first = platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
    const bool display = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();

    const bool defaultPlatform = first.isEmpty();
    const bool waylandPlatform = first.startsWith(QLatin1String("wayland"));
    const bool x11Platform = first == QLatin1String("xcb");
    if (!defaultPlatform && !waylandPlatform && !x11Platform)
        return plan;  // offscreen, vnc, ...: asked for by name, so left alone

    // In a Wayland session the program talks to the compositor itself: the
    // captures, the editor and the clipboard go through the compositor's
    // own interfaces, which reach every window, where XWayland would show
    // it the X11 ones alone.
    if (waylandPlatform || (defaultPlatform && wayland)) {
        if (!wayland) {
            plan.fatal = waylandDisplayProblem(Texts::tr("WAYLAND_DISPLAY is not set"));
            return plan;
        }
        // Where Qt's Wayland plug-in is not installed, XWayland, when the
        // session has it, still runs the program.
        if (defaultPlatform)
            plan.set.append(qMakePair(QByteArray("QT_QPA_PLATFORM"),
                                      display ? QByteArray("wayland;xcb") : QByteArray("wayland")));
        plan.wayland = true;
        plan.instanceDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
        return plan;
    }

    if (!display) {
        plan.fatal = displayProblem(Texts::tr("DISPLAY is not set"));
        return plan;
    }
    if (!x11Platform)
        plan.set.append(qMakePair(QByteArray("QT_QPA_PLATFORM"), QByteArray("xcb")));
    // Asked for by name in a Wayland session: the hot key grab and the
    // screen read are X11 requests, which go through XWayland.
    if (wayland)
        plan.note = QStringLiteral(
            "clipvane: Wayland session: running through XWayland, so the hot key and captures reach X11 windows "
            "only");
    plan.probeDisplay = true;
    return plan;
}
