"""Rejection traces in the module against calibrate_rejection and detect --reject
on the same windows and scenes as files."""

import os

import numpy as np
import pytest

import windowboost
from program_runs import (CALIBRATE_REJECTION, DETECT, detections_csv, run, write_pgm,
                          write_sample_files)


@pytest.fixture
def traced(small_model, scratch):
    """The small model and a trace calibrate_rejection made on held-out positives
    (keeping half, so that a scene has windows rejected at many rounds)."""
    positives = windowboost.generate_windows(30, True, seed=8)
    write_sample_files(os.path.join(scratch, "held_out"), positives)
    path = os.path.join(scratch, "trace.txt")
    status, _, error = run(CALIBRATE_REJECTION, "--model", small_model, "--positives",
                           os.path.join(scratch, "held_out"), "--keep", "0.5", "--threshold",
                           "-1", "--output", path, "--threads", "3")
    assert status == 0, error
    return windowboost.load_model(small_model), positives, path


def test_a_calibrated_trace_has_calibrate_rejections_thresholds(traced, scratch):
    model, positives, path = traced
    read = windowboost.load_trace(path)
    made = windowboost.calibrate_trace(model, positives, threshold=-1, keep=0.5)
    assert made.thresholds.tobytes() == read.thresholds.tobytes()
    assert (made.positives, made.reaching, made.kept) == (read.positives, read.reaching, read.kept)
    made.save(os.path.join(scratch, "saved.txt"))
    assert windowboost.load_trace(os.path.join(scratch, "saved.txt")).thresholds.tobytes() == \
        read.thresholds.tobytes()


def test_detections_and_score_maps_with_a_trace_equal_detect_reject(traced, scratch):
    model, _, path = traced
    labels, _ = windowboost.generate_scene(width=640, height=480, people=4, sizes=(0.8, 1),
                                           seed=6)
    scene = os.path.join(scratch, "scene.pgm")
    write_pgm(scene, labels)
    found_csv = os.path.join(scratch, "found.csv")
    map_csv = os.path.join(scratch, "map.csv")
    scales = (1.0, 0.8)
    status, _, error = run(DETECT, "--model", model.directory, "--threads", "3", "--scales",
                           "1,0.8", "--threshold", "-1", "--reject", path, "--detections",
                           found_csv, "--score-map", map_csv, scene)
    assert status == 0, error
    with open(found_csv) as file:
        expected = file.read()
    for trace in (path, windowboost.load_trace(path)):
        found = model.detect(labels, scales=scales, threshold=-1, trace=trace, threads=3)
        assert len(found) > 0
        assert detections_csv(scene, found) == expected
    assert detections_csv(scene, model.detect(labels, scales=scales, threshold=-1)) != expected
    lines = ["scene,scale,x,y,score,rejected_at\n"]
    rounds_seen = set()
    for scale in scales:
        scores, rejected_at = model.score_map(labels, 8, scale, trace=path, threads=3)
        assert rejected_at.dtype == np.int32 and rejected_at.shape == scores.shape
        rounds_seen |= set(rejected_at.ravel().tolist())
        rows, columns = scores.shape
        lines += ["%s,%.10g,%d,%d,%.17g,%d\n" % (scene, scale, c * 8, r * 8, scores[r, c],
                                                 rejected_at[r, c])
                  for r in range(rows) for c in range(columns)]
    with open(map_csv) as file:
        assert "".join(lines) == file.read()
    assert 0 in rounds_seen and len(rounds_seen) > 3


def test_a_trace_detect_refuses_is_refused_with_its_message(traced, small_model, scratch):
    _, _, path = traced
    scene = os.path.join(scratch, "scene.pgm")
    labels = np.zeros((200, 100), np.uint8)
    write_pgm(scene, labels)
    not_a_trace = os.path.join(scratch, "not_a_trace.txt")
    with open(not_a_trace, "w") as file:
        file.write("0.5\n")
    for rounds, trace in ((10, path), (None, not_a_trace)):
        model = windowboost.load_model(small_model, rounds=rounds)
        with pytest.raises(windowboost.Error) as raised:
            model.detect(labels, trace=trace)
        command = [DETECT, "--model", small_model, "--reject", trace, scene]
        status, _, error = run(*command + (["--rounds", str(rounds)] if rounds else []))
        assert status == 1
        assert error == "detect: %s\n" % raised.value


def test_neighbour_means_equal_detect_with_and_without_a_trace(traced, scratch):
    model, _, path = traced
    labels, _ = windowboost.generate_scene(width=400, height=300, people=3, seed=9)
    scene = os.path.join(scratch, "scene.pgm")
    write_pgm(scene, labels)
    found_csv = os.path.join(scratch, "found.csv")
    for trace in ([], ["--reject", path]):
        status, _, error = run(DETECT, "--model", model.directory, "--threads", "3",
                               "--scales", "1,0.8", "--threshold", "-2", "--neighbour-means",
                               "--detections", found_csv, *trace, scene)
        assert status == 0, error
        found = model.detect(labels, scales=(1, 0.8), threshold=-2, neighbour_means=True,
                             trace=trace[1] if trace else None, threads=3)
        assert len(found) > 0
        with open(found_csv) as file:
            assert detections_csv(scene, found) == file.read()
