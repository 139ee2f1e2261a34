"""What the module refuses: each an exception with the message the programs
give for the same input, and nothing written."""

import os
import shutil

import numpy as np
import pytest

import windowboost
from program_runs import DETECT, SCORE_MODEL, TEST_DIR, run, write_pgm, write_sample_files


def tree(directory):
    """Every file under directory with its bytes."""
    found = {}
    for root, _, files in os.walk(directory):
        for name in files:
            with open(os.path.join(root, name), "rb") as file:
                found[os.path.join(root, name)] = file.read()
    return found


@pytest.fixture
def model(small_model):
    return windowboost.load_model(small_model)


@pytest.mark.parametrize("windows, error, message", [
    (np.zeros((3, 64, 128), np.uint8), ValueError,
     "windows must have the shape (N, 128, 64), not (3, 64, 128)"),
    (np.zeros((128, 64), np.uint8), ValueError, "windows must have 3 dimensions, not 2"),
    (np.zeros((2, 128, 64), np.float64), TypeError,
     "windows must be an array of integer labels, not of float64"),
    (np.zeros((2, 128, 64), bool), TypeError,
     "windows must be an array of integer labels, not of bool"),
])
def test_windows_of_the_wrong_shape_or_type(model, windows, error, message):
    with pytest.raises(error) as raised:
        model.score(windows)
    assert str(raised.value) == message


def test_labels_out_of_range_as_the_sample_reader_refuses_them(model, scratch):
    for label in (261, -11):
        windows = np.full((4, 128, 64), 3, dtype=np.int32)
        windows[2, 9, 5] = label
        windows[3, 0, 0] = label
        with pytest.raises(windowboost.Error) as raised:
            model.score(windows)
        assert str(raised.value) == "window 2, pixel (5, 9): label %d is outside -10 ... 260" % label
        write_sample_files(os.path.join(scratch, str(label)), windows[2:3])
        status, _, error = run(SCORE_MODEL, "--model", model.directory, "--positives",
                               os.path.join(scratch, str(label)))
        assert status == 1
        assert error.endswith(": line %d: label %d is outside -10 ... 260\n" % (9 * 64 + 6, label))


def test_a_model_that_is_not_whole_is_refused_with_the_programs_message(small_model, scratch):
    broken = os.path.join(scratch, "broken")
    shutil.copytree(small_model, broken)
    # A second run's first round appended, as a run stopped after one round leaves it.
    with open(os.path.join(broken, "OUTPUT", "boost.dat"), "ab") as file:
        file.write(b"  17\r\n")
    cases = [(broken, None), (os.path.join(scratch, "absent"), None), (small_model, 21)]
    for directory, rounds in cases:
        before = tree(directory)
        with pytest.raises(windowboost.Error) as raised:
            windowboost.load_model(directory, rounds=rounds)
        command = [SCORE_MODEL, "--model", directory, "--positives",
                   os.path.join(TEST_DIR, "root", "BoostingData", "posDat_64x128")]
        status, _, error = run(*command + (["--rounds", str(rounds)] if rounds else []))
        assert status == 1
        assert error == "score_model: %s\n" % raised.value
        assert tree(directory) == before


def test_a_scene_smaller_than_a_window_is_refused_as_detect_refuses_it(model, scratch):
    scene = np.zeros((100, 60), np.uint8)
    write_pgm(os.path.join(scratch, "small.pgm"), scene)
    status, _, error = run(DETECT, "--model", model.directory, os.path.join(scratch, "small.pgm"))
    assert status == 1
    for call in (lambda: model.detect(scene), lambda: model.score_map(scene),
                 lambda: model.detect(np.zeros((200, 200), np.uint8), scales=(0.5,))):
        with pytest.raises(windowboost.Error) as raised:
            call()
        assert str(raised.value).startswith("scene: the scene is ")
    with pytest.raises(windowboost.Error) as raised:
        model.detect(scene)
    assert error == "detect: %s: %s\n" % (os.path.join(scratch, "small.pgm"),
                                          str(raised.value)[len("scene: "):])
    assert os.listdir(scratch) == ["small.pgm"]


@pytest.mark.parametrize("arguments, message", [
    ({"step": 0}, "step must be 1 ... 1048576, not 0"),
    ({"scales": (1.0, 17.0)}, "scales must be factors above 0 and at most 16, not 17.0"),
    ({"scales": ()}, "scales must hold at least one factor"),
    ({"threshold": float("nan")}, "threshold must be a finite number"),
    ({"nms": 1.5}, "nms must be a number from 0 to 1"),
    ({"threads": 0}, "threads must be 1 ... 1024, not 0"),
])
def test_detector_options_out_of_range(model, arguments, message):
    with pytest.raises(ValueError) as raised:
        model.detect(np.zeros((128, 64), np.uint8), **arguments)
    assert str(raised.value) == message


def test_a_scene_label_out_of_range(model):
    scene = np.zeros((130, 70), np.int16)
    scene[129, 3] = 300
    with pytest.raises(windowboost.Error) as raised:
        model.detect(scene)
    assert str(raised.value) == "scene pixel (3, 129): label 300 is outside -10 ... 260"


def test_a_scale_without_windows_warns_as_detect_does(model, scratch):
    scene = np.zeros((200, 100), np.uint8)
    write_pgm(os.path.join(scratch, "narrow.pgm"), scene)
    status, _, error = run(DETECT, "--model", model.directory, "--scales", "1,0.5",
                           os.path.join(scratch, "narrow.pgm"))
    assert status == 0
    with pytest.warns(UserWarning) as warned:
        found = model.detect(scene, scales=(1, 0.5))
    assert [str(w.message) for w in warned] == [
        "scene: at scale 0.5 the scene is 50 x 100 pixels, smaller than a 64 x 128 window; "
        "no windows at that scale"]
    assert error == "detect: warning: %s: %s\n" % (os.path.join(scratch, "narrow.pgm"),
                                                   str(warned[0].message)[len("scene: "):])
    assert len(found) == 0 or found["scale"].tolist() == [1.0] * len(found)
