"""What `cmake --install` and the Debian package put in place, checked with
the tools desktops and distributions check them with.

The build under test is the folder holding CLIPVANE_BIN. It is installed once
into a temporary prefix; the cases read that tree. Needs cmake,
desktop-file-validate (desktop-file-utils) and appstreamcli (appstream); the
man page check uses groff (groff-base) when present, the package checks
cpack and dpkg-deb.
"""

import configparser
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

APP_ID = "org.clipvane.Clipvane"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# Packages the program needs at run time that no linker sees, so only a hand
# list brings them: the faces the pictures are drawn with (the condensed cut
# is in -extra) and the CA bundle the upload checks the host against.
HAND_DEPENDS = ("fonts-dejavu-core", "fonts-dejavu-extra", "ca-certificates")
LIBRARY_DEPENDS = ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libcurl4",
                   "libjpeg62-turbo", "libxcb1", "libxcb-shm0", "libxcb-keysyms1")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


def require_tool(tool, package):
    if shutil.which(tool) is None:
        raise AssertionError("%s is missing (Debian package %s)" % (tool, package))


def read_cache(build_dir):
    """The build's CMakeCache.txt as a dict of names to values."""
    values = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^([A-Za-z0-9_]+):[A-Z]+=(.*)$", line.rstrip("\n"))
            if m:
                values[m.group(1)] = m.group(2)
    return values


def png_size(path):
    """Width and height from a PNG's IHDR chunk."""
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys of desktop entries are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def readme_settings(readme_path):
    """(section, key, default) of every row of the README's settings table."""
    rows = []
    with open(readme_path, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) == 4 and cells[0] in ("Hook", "Pictures", "Result", "Tools"):
                rows.append((cells[0], cells[1], cells[2]))
    return rows


def man_setting_tags(man_source):
    """The tag lines (the line after each `.TP`) of every `.SS [Section]`
    block of the man page, by section name."""
    tags = {}
    current = None
    lines = man_source.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"^\.SS \[(\w+)\]$", line)
        if m:
            current = m.group(1)
            tags[current] = []
        elif line.startswith((".SH", ".SS")):
            current = None
        elif current and line == ".TP" and i + 1 < len(lines):
            tags[current].append(lines[i + 1])
    return tags


INSTALL = {}


def setUpModule():
    """Installs the build once into a temporary prefix for every case."""
    binary = os.environ.get("CLIPVANE_BIN", "")
    if not binary:
        raise AssertionError("CLIPVANE_BIN is not set (path of the built clipvane)")
    require_tool("cmake", "cmake")
    build_dir = os.path.dirname(os.path.abspath(binary))
    if not os.path.isfile(os.path.join(build_dir, "cmake_install.cmake")):
        raise AssertionError("%s has no install rules (cmake_install.cmake)" % build_dir)
    cache = read_cache(build_dir)
    tmp = tempfile.TemporaryDirectory(prefix="clipvane-install-")
    unittest.addModuleCleanup(tmp.cleanup)
    prefix = os.path.join(tmp.name, "prefix")
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    done = run(["cmake", "--install", build_dir, "--prefix", prefix], env=env)
    if done.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)
    INSTALL.update(binary=binary, build_dir=build_dir, tmp=tmp.name, prefix=prefix,
                   version=cache["CMAKE_PROJECT_VERSION"],
                   source_dir=cache["CMAKE_HOME_DIRECTORY"])


class InstalledTree(unittest.TestCase):
    """Cases reading the tree setUpModule installed."""

    @classmethod
    def setUpClass(cls):
        for name, value in INSTALL.items():
            setattr(cls, name, value)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def installed_files(self, root):
        found = set()
        for dirpath, _, files in os.walk(root):
            for name in files:
                found.add(os.path.relpath(os.path.join(dirpath, name), root))
        return found


class LayoutTest(InstalledTree):
    def test_files_are_where_desktops_look(self):
        expected = {
            "bin/clipvane",
            "share/applications/%s.desktop" % APP_ID,
            "share/metainfo/%s.metainfo.xml" % APP_ID,
            "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
            "share/man/man1/clipvane.1",
            "share/doc/clipvane/copyright",
        } | {"share/icons/hicolor/%dx%d/apps/%s.png" % (n, n, APP_ID) for n in ICON_SIZES}
        missing = expected - self.installed_files(self.prefix)
        self.assertFalse(missing, "not installed: %s" % sorted(missing))
        self.assertTrue(os.access(self.path("bin/clipvane"), os.X_OK))

    def test_nothing_lands_outside_the_usual_folders(self):
        allowed = ("bin/", "share/applications/", "share/metainfo/", "share/icons/hicolor/",
                   "share/man/man1/", "share/doc/clipvane/")
        stray = [f for f in self.installed_files(self.prefix) if not f.startswith(allowed)]
        self.assertEqual(stray, [], "files a package should not ship")

    def test_staged_install_matches_the_prefix_install(self):
        # Packagers install with DESTDIR; a destination written as an absolute
        # path would escape both the prefix and the staging folder.
        stage = os.path.join(self.tmp, "stage")
        env = dict(os.environ, DESTDIR=stage)
        done = run(["cmake", "--install", self.build_dir, "--prefix", "/usr"], env=env)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.installed_files(os.path.join(stage, "usr")),
                         self.installed_files(self.prefix))
        self.assertEqual(os.listdir(stage), ["usr"])
        # The entry names the binary where it will be, not where it was staged.
        entry = read_desktop_entry(os.path.join(stage, "usr/share/applications/%s.desktop" % APP_ID))
        self.assertEqual(entry.get("Desktop Entry", "Exec"), "/usr/bin/clipvane")

    def test_installed_program_runs(self):
        # The installed copy, not the one in the build folder: it must find its
        # libraries without the build's run path. --version needs no display.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=self.tmp, DBUS_SESSION_BUS_ADDRESS="disabled:")
        done = run([self.path("bin/clipvane"), "--version"], env=env, cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn(self.version, done.stdout)

    def test_png_icons_have_the_size_of_their_folder(self):
        for n in ICON_SIZES:
            with self.subTest(size=n):
                path = self.path("share/icons/hicolor/%dx%d/apps/%s.png" % (n, n, APP_ID))
                self.assertEqual(png_size(path), (n, n))

    def test_scalable_icon_is_a_square_svg(self):
        root = ET.parse(self.path("share/icons/hicolor/scalable/apps/%s.svg" % APP_ID)).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        _, _, width, height = (float(v) for v in root.get("viewBox").split())
        self.assertEqual(width, height)

    def test_licence_is_shipped_whole(self):
        with open(os.path.join(self.source_dir, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        self.assertIn("Copyright (c) 2026 the Clipvane developers", licence)
        with open(self.path("share/doc/clipvane/copyright"), encoding="utf-8") as f:
            copyright_file = f.read()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nLicense: Expat\n", copyright_file)
        # Debian's format indents the text and writes empty lines as " .".
        body = copyright_file.split("\nLicense: Expat\n", 1)[1]
        unfolded = "\n".join("" if line == " ." else line[1:] for line in body.splitlines())
        self.assertEqual(unfolded.strip(), licence.strip())


class DesktopEntryTest(InstalledTree):
    def entry_path(self):
        return self.path("share/applications/%s.desktop" % APP_ID)

    def test_validates(self):
        require_tool("desktop-file-validate", "desktop-file-utils")
        done = run(["desktop-file-validate", self.entry_path()])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        problems = [l for l in done.stdout.splitlines() if re.search(r": (error|warning): ", l)]
        self.assertEqual(problems, [])

    def test_keys(self):
        entry = read_desktop_entry(self.entry_path())
        # The installed binary by its absolute path: KWin grants its
        # screenshot interface to the executable an entry names so, and
        # resolves a bare name against its own working folder.
        binary = self.path("bin/clipvane")
        cases = [
            ("Desktop Entry", "Type", "Application"),
            ("Desktop Entry", "Name", "Clipvane"),
            ("Desktop Entry", "Exec", binary),
            ("Desktop Entry", "TryExec", binary),
            ("Desktop Entry", "Icon", APP_ID),
            ("Desktop Entry", "Terminal", "false"),
            ("Desktop Entry", "X-KDE-DBUS-Restricted-Interfaces", "org.kde.KWin.ScreenShot2"),
            ("Desktop Action Capture", "Exec", binary + " --capture"),
        ]
        for group, key, value in cases:
            with self.subTest(group=group, key=key):
                self.assertEqual(entry.get(group, key, fallback=None), value)
        categories = entry.get("Desktop Entry", "Categories").rstrip(";").split(";")
        self.assertIn("Graphics", categories)
        self.assertIn("Utility", categories)
        self.assertIn("Capture", entry.get("Desktop Entry", "Actions").rstrip(";").split(";"))
        self.assertTrue(entry.get("Desktop Action Capture", "Name"))

    def test_exec_and_icon_name_installed_files(self):
        entry = read_desktop_entry(self.entry_path())
        for group in ("Desktop Entry", "Desktop Action Capture"):
            with self.subTest(group=group):
                program = entry.get(group, "Exec").split()[0]
                self.assertTrue(os.path.isfile(self.path(os.path.join("bin", program))))
        icon = entry.get("Desktop Entry", "Icon")
        self.assertTrue(os.path.isfile(self.path(
            "share/icons/hicolor/scalable/apps/%s.svg" % icon)))


class MetainfoTest(InstalledTree):
    def metainfo_path(self):
        return self.path("share/metainfo/%s.metainfo.xml" % APP_ID)

    def test_validates(self):
        require_tool("appstreamcli", "appstream")
        done = run(["appstreamcli", "validate", "--no-net", self.metainfo_path()])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_ties_to_the_desktop_entry_and_the_build(self):
        root = ET.parse(self.metainfo_path()).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), APP_ID)
        self.assertEqual(root.findtext("project_license"), "MIT")
        launchable = root.find("launchable")
        self.assertEqual(launchable.get("type"), "desktop-id")
        self.assertTrue(os.path.isfile(self.path("share/applications/" + launchable.text)))
        self.assertTrue(os.path.isfile(self.path("bin/" + root.findtext("provides/binary"))))
        self.assertTrue("".join(root.find("description").itertext()).strip())
        # A version bump needs a release entry; stores show the newest one.
        releases = [r.get("version") for r in root.findall("releases/release")]
        self.assertEqual(releases[:1], [self.version])


class ManPageTest(InstalledTree):
    def source(self):
        with open(self.path("share/man/man1/clipvane.1"), encoding="utf-8") as f:
            return f.read()

    def test_parses_without_warnings(self):
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed (Debian package groff-base)")
        done = run(["groff", "-man", "-z", "-ww", self.path("share/man/man1/clipvane.1")])
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_names_the_version_and_every_option(self):
        text = self.source()
        title = next(l for l in text.splitlines() if l.startswith(".TH "))
        self.assertIn("Clipvane %s" % self.version, title)
        plain = text.replace("\\-", "-")
        for option in ("--help", "--version", "--capture", "--monitor", "--settings", "--history"):
            with self.subTest(option=option):
                self.assertRegex(plain, r"(?m)^\.B[IR]? (-\w \", \" )?%s\b" % re.escape(option))

    def test_names_the_files(self):
        plain = self.source().replace("\\-", "-")
        for path in ("$HOME/clipvane.ini", "$XDG_CONFIG_HOME/autostart/Clipvane.desktop"):
            with self.subTest(path=path):
                self.assertIn(path, plain)

    def test_lists_every_setting_of_the_readme(self):
        rows = readme_settings(os.path.join(self.source_dir, "README.md"))
        self.assertTrue(rows, "no settings table found in README.md")
        tags = man_setting_tags(self.source())
        for section, key, default in rows:
            with self.subTest(section=section, key=key):
                entry = [t for t in tags.get(section, [])
                         if re.match(r"^\.BR? %s( |$)" % re.escape(key), t)]
                self.assertEqual(len(entry), 1, "%s is not described under [%s]" % (key, section))
                if re.fullmatch(r"\d+|https://\S+", default):
                    self.assertIn("(default %s)" % default, entry[0])


class DebianPackageTest(InstalledTree):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for tool, package in (("cpack", "cmake"), ("dpkg-deb", "dpkg")):
            if shutil.which(tool) is None:
                raise unittest.SkipTest("%s is not installed (Debian package %s)" % (tool, package))
        out = os.path.join(cls.tmp, "deb")
        done = run(["cpack", "-G", "DEB", "-B", out,
                    "--config", os.path.join(cls.build_dir, "CPackConfig.cmake")])
        if done.returncode != 0:
            raise AssertionError("cpack failed:\n" + done.stdout + done.stderr)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError("cpack made %r" % debs)
        cls.deb = os.path.join(out, debs[0])

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).stdout.strip()

    def depends(self):
        return {d.split()[0].split(":")[0] for d in self.field("Depends").split(",") if d.strip()}

    def test_control_fields(self):
        cases = [("Package", "clipvane"), ("Version", self.version + "-1"),
                 ("Section", "graphics")]
        for name, value in cases:
            with self.subTest(field=name):
                self.assertEqual(self.field(name), value)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>\s]+>$")

    def test_depends_on_the_named_packages(self):
        depends = self.depends()
        for package in HAND_DEPENDS + LIBRARY_DEPENDS:
            with self.subTest(package=package):
                self.assertIn(package, depends)

    def test_depends_on_the_package_of_every_linked_library(self):
        # Whatever the binary links (Qt Network included once it does) must
        # come with the package, or it installs and then fails to start.
        resolved = {}
        for line in run(["ldd", self.binary]).stdout.splitlines():
            m = re.match(r"^\s*(\S+) => (/\S+)", line)
            if m:
                resolved[m.group(1)] = m.group(2)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]",
                            run(["readelf", "-d", self.binary]).stdout)
        self.assertTrue(needed)
        depends = self.depends()
        for soname in needed:
            if soname not in resolved:
                continue  # the dynamic loader itself
            with self.subTest(library=soname):
                owner = dpkg_owner(resolved[soname])
                self.assertIsNotNone(owner, "no package owns " + resolved[soname])
                self.assertIn(owner, depends)

    def test_desktop_entry_names_the_packaged_binary(self):
        unpacked = os.path.join(self.tmp, "deb-files")
        done = run(["dpkg-deb", "-x", self.deb, unpacked])
        self.assertEqual(done.returncode, 0, done.stderr)
        entry = read_desktop_entry(os.path.join(unpacked, "usr/share/applications/%s.desktop" % APP_ID))
        self.assertEqual(entry.get("Desktop Entry", "Exec"), "/usr/bin/clipvane")
        self.assertEqual(entry.get("Desktop Action Capture", "Exec"), "/usr/bin/clipvane --capture")
        self.assertTrue(os.path.isfile(os.path.join(unpacked, "usr/bin/clipvane")))

    def test_ships_what_cmake_installs(self):
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout
        shipped = {l.split()[-1][len("./usr/"):] for l in listing.splitlines()
                   if not l.startswith("d") and l.split()[-1].startswith("./usr/")}
        self.assertEqual(shipped, self.installed_files(self.prefix))


def dpkg_owner(path):
    """The package owning a library path; with a merged /usr the loader may
    report /lib/... for a file the package lists as /usr/lib/... or back."""
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):
        candidates.append("/usr" + p if not p.startswith("/usr/") else p[len("/usr"):])
    for p in candidates:
        done = run(["dpkg", "-S", p])
        if done.returncode == 0:
            return done.stdout.split(":")[0].split(",")[0].strip()
    return None


if __name__ == "__main__":
    unittest.main()
