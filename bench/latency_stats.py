"""What the capture latency benchmarks share: their command line, the load
average around a run, the spread of a column of times, and a queue of
events stamped by a reader thread as they arrive."""

import argparse
import queue
import statistics


def parse_args(description, unit, add_options=None):
    """-n (warm presses) and -r (program starts), checked; add_options(parser)
    adds a script's own. unit: what each count is for ("a way", "a size")."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("-n", "--samples", type=int, default=20, help="warm presses %s" % unit)
    parser.add_argument("-r", "--restarts", type=int, default=3,
                        help="program starts %s, each giving one first press" % unit)
    if add_options is not None:
        add_options(parser)
    args = parser.parse_args()
    if args.samples < 10:
        parser.error("at least 10 samples")
    if args.restarts < 1:
        parser.error("at least one start")
    return args


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return "median %6.1f  min %6.1f  max %6.1f" % (statistics.median(values), min(values),
                                                   max(values))


def report_columns(name, rows, labels, width):
    """One line a column of rows (labels[i] for row[i]) that holds any time,
    the count of rows on the "mapped" line; name heads the first line.
    Returns the name left for a line that follows."""
    for i, label in enumerate(labels):
        values = [row[i] for row in rows]
        if all(v is None for v in values):
            continue
        print("  %-11s %-*s %s ms%s" % (name, width, label, spread(values),
                                         " (%d)" % len(rows) if label == "mapped" else ""))
        name = ""
    return name


class EventQueue:
    """What a reader thread puts in self.queue as it arrives; None marks the
    end. clock is the clock a wait's deadline is on."""

    def __init__(self, clock):
        self.queue = queue.Queue()
        self.clock = clock

    def drain(self):
        while True:
            try:
                self.queue.get_nowait()
            except queue.Empty:
                return

    def next_match(self, match, timeout, what, ended):
        """The first item match accepts; TimeoutError after timeout seconds
        (no what), RuntimeError(ended) when the reader has ended."""
        deadline = self.clock() + timeout
        while True:
            left = deadline - self.clock()
            if left <= 0:
                raise TimeoutError("no %s within %.0f s" % (what, timeout))
            try:
                item = self.queue.get(timeout=left)
            except queue.Empty:
                continue
            if item is None:
                raise RuntimeError(ended)
            if match(item):
                return item
