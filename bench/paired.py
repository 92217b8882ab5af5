"""Figures of paired, interleaved benchmark runs: medians, spreads, and the per-pair ratios and differences with
their bootstrap intervals (the runs resampled in pairs, so that what disturbed one pair stays within it)."""

import random
import statistics

BOOTSTRAP_SAMPLES = 4000


def spread(values):
    """The interquartile range: the middle half of the runs lies within it."""
    if len(values) < 2:
        return 0.0
    quartiles = statistics.quantiles(values, n=4, method="inclusive")
    return quartiles[2] - quartiles[0]


def paired_ratio_interval(ours, theirs, strata, level=0.95, seed=31):
    """(median of the per-pair ratios ours/theirs, lower end, upper end) of its `level` bootstrap interval.

    Each pair is resampled whole, and only among the pairs of its own stratum (`strata` gives one key per pair,
    such as which program went first), so that every resample keeps the runs' design."""
    ratios = [a / b for a, b in zip(ours, theirs)]
    groups = {}
    for ratio, stratum in zip(ratios, strata):
        groups.setdefault(stratum, []).append(ratio)
    draw = random.Random(seed)
    medians = sorted(statistics.median([draw.choice(group) for group in groups.values() for _ in group])
                     for _ in range(BOOTSTRAP_SAMPLES))
    tail = (1 - level) / 2
    return (statistics.median(ratios), medians[int(tail * len(medians))],
            medians[min(len(medians) - 1, int((1 - tail) * len(medians)))])


def difference_interval(ours, theirs, level=0.95, seed=31):
    """(median of the paired differences, lower end, upper end) of its `level` bootstrap interval."""
    differences = [a - b for a, b in zip(ours, theirs)]
    draw = random.Random(seed)
    medians = sorted(statistics.median(draw.choice(differences) for _ in differences)
                     for _ in range(BOOTSTRAP_SAMPLES))
    tail = (1 - level) / 2
    return (statistics.median(differences), medians[int(tail * len(medians))],
            medians[min(len(medians) - 1, int((1 - tail) * len(medians)))])
