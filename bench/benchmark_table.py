"""Turns the benchmarks' JSON reports into the stage / literal / fast table."""
import json
import pathlib
import re
import sys

out = pathlib.Path(sys.argv[1])
cpus = int(sys.argv[2])
medians = {}
for report in out.glob("*.json"):
    try:
        data = json.loads(report.read_text())
    except json.JSONDecodeError:
        continue
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b


def ms(name):
    b = medians.get(name)
    if b is None:
        return None
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


def find(pattern):
    for name in medians:
        if re.fullmatch(pattern, name):
            return name
    return None


def cell(value):
    if value is None:
        return "—"
    return f"{value * 1000:.1f} µs" if value < 1 else f"{value:.1f} ms"


rows = []


def row(stage, literal, fast, threads):
    lit, fst = (ms(literal) if literal else None), ms(fast) if fast else None
    ratio = f"{lit / fst:.0f}×" if lit and fst else "—"
    rows.append((stage, cell(lit), cell(fst), ratio, str(threads)))


literal_round = medians.get("BM_SearchLiteralPerFullRound")
literal_round_ms = None
if literal_round:
    literal_round_ms = literal_round["full_round_s"] * 1000.0  # seconds for all 120786 features

row("parse one file", "BM_LiteralFscanfFile", "BM_FastReadFile", 1)
row("block histograms, one sample", find("BM_BlockHistogramsLiteral"),
    find(r"BM_BlockHistogramsFast(/threads:1)?"), 1)
row("pair features, one sample", find("BM_PairFeaturesLiteral"), find(r"RunPairPath/Avx512"), 1)
for threads in (1, 2, cpus):
    fast = find(rf"BM_SearchTuned/{threads}(/real_time)?")
    fst = ms(fast) if fast else None
    ratio = f"{literal_round_ms / fst:.0f}×" if literal_round_ms and fst else "—"
    rows.append(("search round (literal extrapolated)", cell(literal_round_ms), cell(fst), ratio,
                 str(threads)))
row("weight update, one round", "BM_UpdateLiteral", find(r"BM_UpdateFast/1(/real_time)?"), 1)
row("evaluation at round 1000", "BM_ScoresLiteral/1000", find(r"BM_ScoresFast/1(/real_time)?"), 1)
# The detector against full extraction of the same windows, per window, extrapolated to the scene.
for threads in (1, cpus):
    full = medians.get(find(rf"BM_FullExtraction/{threads}(/real_time)?") or "")
    fast = medians.get(find(rf"BM_DetectScene/{threads}(/real_time)?") or "")
    if full and fast:
        windows = fast["windows"]
        ratio = f"{full['s_per_window'] / fast['s_per_window']:.0f}×"
        rows.append((f"detection, 1920 × 1080 scene, {windows:,.0f} windows (full extraction "
                     "extrapolated)", cell(full["s_per_window"] * windows * 1000),
                     cell(fast["s_per_window"] * windows * 1000), ratio, str(threads)))
for threads in (2, cpus):
    row("extraction, all 11346 files", None,
        find(rf"BM_ExtractTrainingSet/{threads}/iterations:1(/real_time)?"), threads)

print("| stage | literal | fast | ratio | threads |")
print("|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")

print()
for threads in (1, 2, cpus):
    b = medians.get(find(rf"BM_StreamingRead/{threads}(/real_time)?") or "")
    if b:
        print(f"streaming read bandwidth, {threads} threads: {b['bytes_per_second'] / 1e9:.1f} GB/s")
increments = 11346 * 120786
for threads in (1, 2, cpus):
    fast = find(rf"BM_SearchTuned/{threads}(/real_time)?")
    if fast:
        rate = increments / (ms(fast) / 1000) / threads
        print(f"search increments per second per core, {threads} threads: {rate / 1e9:.2f} × 10^9")
