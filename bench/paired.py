"""Figures of paired, interleaved benchmark runs: medians, spreads and the ratio of medians with its bootstrap
interval (the runs resampled in pairs, so that what disturbed one pair stays within it)."""

import random
import statistics

BOOTSTRAP_SAMPLES = 4000


def spread(values):
    """The interquartile range: the middle half of the runs lies within it."""
    if len(values) < 2:
        return 0.0
    quartiles = statistics.quantiles(values, n=4, method="inclusive")
    return quartiles[2] - quartiles[0]


def ratio_interval(ours, theirs, level=0.95, seed=31):
    """(ratio of medians, lower end, upper end) of its `level` bootstrap interval, over paired runs."""
    pairs = list(zip(ours, theirs))
    draw = random.Random(seed)
    ratios = []
    for _ in range(BOOTSTRAP_SAMPLES):
        sample = [draw.choice(pairs) for _ in pairs]
        ratios.append(statistics.median(a for a, _ in sample) / statistics.median(b for _, b in sample))
    ratios.sort()
    tail = (1 - level) / 2
    return (statistics.median(ours) / statistics.median(theirs), ratios[int(tail * len(ratios))],
            ratios[min(len(ratios) - 1, int((1 - tail) * len(ratios)))])


def difference_interval(ours, theirs, level=0.95, seed=31):
    """(median of the paired differences, lower end, upper end) of its `level` bootstrap interval."""
    differences = [a - b for a, b in zip(ours, theirs)]
    draw = random.Random(seed)
    medians = sorted(statistics.median(draw.choice(differences) for _ in differences)
                     for _ in range(BOOTSTRAP_SAMPLES))
    tail = (1 - level) / 2
    return (statistics.median(differences), medians[int(tail * len(medians))],
            medians[min(len(medians) - 1, int((1 - tail) * len(medians)))])
