"""The longest gaps a watcher saw, each with when it ended, for the chaos run's report."""
import heapq


class LongestGaps:
    def __init__(self, keep=5):
        self._keep = keep
        self._gaps = []  # a min-heap of (gap, ending), at most keep long

    def add(self, gap, ending):
        heapq.heappush(self._gaps, (gap, ending))
        if len(self._gaps) > self._keep:
            heapq.heappop(self._gaps)

    def print_report(self, count_name, count, ending_text):
        """Prints "longest-gap S COUNT_NAME N", then "gap S ending T" for each, longest first."""
        longest = max((gap for gap, _ in self._gaps), default=0.0)
        print(f"longest-gap {longest:.3f} {count_name} {count}")
        for gap, ending in sorted(self._gaps, reverse=True):
            print(f"gap {gap:.3f} ending {ending_text(ending)}")
