"""Saved pictures held to the compositor's own: the program's JPEG encoder
makes the same bytes as libjpeg-turbo's cjpeg at quality 100 (a unit test
holds it to that), so a saved file must equal cjpeg's encoding of the
reference picture."""

import subprocess

from harness import Image


def cjpeg(ppm):
    done = subprocess.run(["cjpeg", "-quality", "100"], input=ppm, capture_output=True,
                          timeout=30)
    if done.returncode != 0:
        raise AssertionError("cjpeg failed: %s" % done.stderr.decode(errors="replace"))
    return done.stdout


def decode_jpeg(blob):
    done = subprocess.run(["djpeg", "-ppm"], input=blob, capture_output=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError("djpeg could not read %d bytes: %s"
                             % (len(blob), done.stderr.decode(errors="replace")))
    return Image.from_ppm(done.stdout)


class SamePictureAssertions:
    """For test cases: the saved JPEG is exactly the reference PPM."""

    def assert_same_picture(self, saved, reference):
        expected = cjpeg(reference)
        if saved == expected:
            return
        # Not the same bytes: say how the pictures differ, for the log.
        got, want = decode_jpeg(saved), Image.from_ppm(reference)
        detail = "saved %dx%d, the output %dx%d" % (got.width, got.height, want.width, want.height)
        if (got.width, got.height) == (want.width, want.height):
            diffs = [abs(a - b) for a, b in zip(got.data, want.data)]
            detail += "; mean difference %.2f, largest %d" % (sum(diffs) / len(diffs), max(diffs))
        self.fail("the saved JPEG (%d bytes) is not cjpeg's encoding of the output (%d bytes): %s"
                  % (len(saved), len(expected), detail))
