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

row("parse one file", "BM_LiteralFscanfFile", "BM_ReadFile", 1)
row("block histograms, one sample", find("BM_BlockHistogramsLiteral"),
    find(r"BM_BlockHistogramsFast(/threads:1)?"), 1)
row("pair features, one sample", find("BM_PairFeaturesLiteral"), find(r"RunPairPath/fast_avx512"), 1)
for threads in (1, 2, cpus):
    fast = find(rf"BM_Search/fast_bmi2/{threads}(/real_time)?")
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
reference = ms(find(r"BM_Tile/reference") or "")
fast = ms(find(r"BM_Tile/fast_bmi2") or "")
if reference and fast:
    print(f"one tile, reference / fast_bmi2 scatter: {reference * 1000:.1f} / "
          f"{fast * 1000:.1f} µs ({reference / fast:.2f}×)")
for threads in (1, 2, cpus):
    reference = ms(find(rf"BM_Search/reference/{threads}(/real_time)?") or "")
    fast = ms(find(rf"BM_Search/fast_bmi2/{threads}(/real_time)?") or "")
    if reference and fast:
        print(f"search round, reference / fast_bmi2, {threads} threads: {reference:.1f} / "
              f"{fast:.1f} ms ({reference / fast:.2f}×)")

print()
print("| per thread | 1 thread | 2 threads | " + f"{cpus} threads | {cpus} vs 1 |")
print("|---|---|---|---|---|")
limits = [
    ("dependent adds (≈ clock)", "BM_AluLoop", "per_thread", 1e9, "× 10^9/s"),
    ("increments, L2-resident tile", "BM_CachedTile", "per_thread", 1e9, "× 10^9/s"),
    ("increments, search round", "BM_Search/fast_bmi2", "increments_per_thread", 1e9, "× 10^9/s"),
    ("streaming read", "BM_StreamingRead", "per_thread", 1e9, "GB/s"),
]
for label, name, counter, scale, unit in limits:
    values = []
    for threads in (1, 2, cpus):
        b = medians.get(find(rf"{name}/{threads}(/real_time)?") or "")
        values.append(b[counter] / scale if b and counter in b else None)
    if values[0] is None:
        continue
    cells = [f"{v:.2f} {unit}" if v is not None else "—" for v in values]
    drop = f"{values[2] / values[0]:.2f}" if values[2] is not None else "—"
    print(f"| {label} | " + " | ".join(cells) + f" | {drop} |")
