"""model.detect and model.score_map against detect on the same scenes as files."""

import os
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import windowboost
from program_runs import DETECT, MAKE_SAMPLES, detections_csv, read_pgm, run, write_pgm


def test_generated_scenes_are_those_make_samples_writes(scratch):
    status, _, error = run(MAKE_SAMPLES, scratch, "--scenes", "2", "--scene-width", "300",
                           "--scene-height", "200", "--people", "2", "--person-sizes", "0.8,1",
                           "--seed", "7")
    assert status == 0, error
    with open(os.path.join(scratch, "truth.csv")) as file:
        truth_lines = file.read().splitlines()[1:]
    for index in range(2):
        labels, truth = windowboost.generate_scene(width=300, height=200, people=2,
                                                   sizes=(0.8, 1), seed=7, index=index)
        name = "scene_%04d.pgm" % index
        assert np.array_equal(labels, read_pgm(os.path.join(scratch, name)))
        boxes = [tuple(float(v) for v in line.split(",")[1:]) for line in truth_lines
                 if line.startswith(name)]
        assert [tuple(box) for box in truth.tolist()] == boxes


def test_detections_score_maps_and_quality_equal_detect_on_a_1080p_scene(small_model, scratch):
    labels, truth = windowboost.generate_scene(width=1920, height=1080, people=12,
                                               sizes=(0.8, 1, 1.25), seed=4)
    scene = os.path.join(scratch, "scene.pgm")
    write_pgm(scene, labels)
    with open(os.path.join(scratch, "truth.csv"), "w") as file:
        file.write("scene,x,y,width,height\n")
        for box in truth:
            file.write("scene.pgm,%r,%r,%r,%r\n" % tuple(box))
    model = windowboost.load_model(small_model)
    for step, scales, threshold, nms in ((8, (1.25, 1.0, 0.8, 1.0), 0.0, 0.5),
                                         (5, (1.0,), -2.5, 0.3)):
        found_csv = os.path.join(scratch, "found.csv")
        map_csv = os.path.join(scratch, "map.csv")
        status, quality_text, error = run(
            DETECT, "--model", small_model, "--threads", "3", "--step", str(step),
            "--scales", ",".join(map(str, scales)), "--threshold", str(threshold), "--nms",
            str(nms), "--truth", os.path.join(scratch, "truth.csv"), "--detections",
            found_csv, "--score-map", map_csv, scene)
        assert status == 0, error
        found = model.detect(labels, step=step, scales=scales, threshold=threshold, nms=nms,
                             threads=3)
        assert found.dtype.names == ("x", "y", "width", "height", "scale", "score")
        assert len(found) > 0
        with open(found_csv) as file:
            assert detections_csv(scene, found) == file.read()
        # The score map CSV, rebuilt from a map per distinct scale.
        lines = ["scene,scale,x,y,score\n"]
        for scale in dict.fromkeys(scales):
            scores = model.score_map(labels, step, scale, threads=3)
            rows, columns = scores.shape
            lines += ["%s,%.10g,%d,%d,%.17g\n" % (scene, scale, c * step, r * step, scores[r, c])
                      for r in range(rows) for c in range(columns)]
        with open(map_csv) as file:
            assert "".join(lines) == file.read()
        quality = windowboost.evaluate(found, truth)
        assert quality_text.splitlines()[1:4] == [
            "precision: %f" % quality["precision"], "recall: %f" % quality["recall"],
            "average precision: %f (IoU >= 0.5, all-point interpolation)"
            % quality["average_precision"]]


def test_threads_detecting_at_once_find_what_one_finds(small_model):
    model = windowboost.load_model(small_model)
    scenes = [windowboost.generate_scene(width=500, height=400, seed=s)[0] for s in range(4)]
    alone = [model.detect(scene, scales=(1, 0.8), threads=2) for scene in scenes]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda s: model.detect(s, scales=(1, 0.8), threads=2),
                                 scenes * 2))
    for i, found in enumerate(together):
        assert np.array_equal(found, alone[i % 4])


def test_a_contiguous_uint8_scene_is_read_in_place_and_others_give_the_same_bits(small_model):
    model = windowboost.load_model(small_model)
    scene = windowboost.generate_scene(width=300, height=260, seed=5)[0]
    assert scene.dtype == np.uint8 and scene.flags.c_contiguous
    read_only = scene.copy()
    read_only.flags.writeable = False
    assert windowboost._reads_scene_in_place(scene)
    assert windowboost._reads_scene_in_place(read_only)
    found = model.detect(scene, scales=(1, 0.8), threads=2)
    scores = model.score_map(scene, threads=2)
    for other in (scene.astype(np.int16), np.asfortranarray(scene),
                  np.pad(scene, ((0, 0), (0, 1)))[:, :-1]):
        assert not windowboost._reads_scene_in_place(other)
        assert np.array_equal(model.detect(other, scales=(1, 0.8), threads=2), found)
        assert np.array_equal(model.score_map(other, threads=2).view(np.uint64),
                              scores.view(np.uint64))
    assert np.array_equal(model.detect(read_only, scales=(1, 0.8), threads=2), found)
