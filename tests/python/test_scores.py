"""model.score against score_model on the same windows written as sample files."""

import os

import numpy as np
import pytest

import windowboost
from program_runs import (MAKE_SAMPLES, read_sample_file, run, scores_of_score_model,
                          write_sample_files)


def windows_of_every_kind():
    """Generated windows of both classes, and random labels over the whole
    accepted range (its ends included), which no 8-bit image holds."""
    generated = np.concatenate([windowboost.generate_windows(12, True, seed=9),
                                windowboost.generate_windows(12, False, seed=9)])
    rng = np.random.default_rng(3)
    random = rng.integers(-10, 261, size=(6, 128, 64), dtype=np.int16)
    random[0, :64] = -10
    random[1, :, :32] = 260
    return np.concatenate([generated.astype(np.int16), random])


def same_bits(a, b):
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


def test_generated_windows_are_those_make_samples_writes(scratch):
    status, _, error = run(MAKE_SAMPLES, scratch, "--positives", "3", "--negatives", "2",
                           "--seed", "9")
    assert status == 0, error
    for positive, kind, count in ((True, "posDat_64x128", 3), (False, "negDat_64x128", 2)):
        windows = windowboost.generate_windows(count, positive, seed=9)
        assert windows.dtype == np.uint8 and windows.shape == (count, 128, 64)
        for i in range(count):
            path = os.path.join(scratch, "BoostingData", kind, "f_%07d.dat" % i)
            assert np.array_equal(windows[i], read_sample_file(path))
    later = windowboost.generate_windows(2, True, seed=9, first=1)
    assert np.array_equal(later, windowboost.generate_windows(3, True, seed=9)[1:])


def test_scores_equal_score_model_bit_for_bit(small_model, scratch):
    windows = windows_of_every_kind()
    write_sample_files(os.path.join(scratch, "windows"), windows)
    expected = scores_of_score_model(small_model, os.path.join(scratch, "windows"))
    model = windowboost.load_model(small_model)
    assert model.rounds == 20
    scores = model.score(windows)
    assert scores.dtype == np.float64
    assert same_bits(scores, expected)
    # Every integer type, byte order and layout reads the same labels.
    for variant in (windows.astype(np.int64), windows.astype(">i4"),
                    np.asfortranarray(windows), windows[::-1][::-1].copy(order="F")):
        assert same_bits(model.score(variant, threads=1), expected)
    eight_bit = windows[:24].astype(np.uint8)
    assert same_bits(model.score(eight_bit), expected[:24])


def test_staged_scores_are_the_scores_of_the_first_rounds(small_model, scratch):
    windows = windowboost.generate_windows(10, False, seed=4)
    write_sample_files(os.path.join(scratch, "windows"), windows)
    staged = windowboost.load_model(small_model).score(windows, staged=True)
    assert staged.shape == (10, 20)
    for rounds in (1, 7, 20):
        expected = scores_of_score_model(small_model, os.path.join(scratch, "windows"),
                                         rounds=rounds)
        assert same_bits(staged[:, rounds - 1].copy(), expected)
        partial = windowboost.load_model(small_model, rounds=rounds)
        assert partial.rounds == rounds
        assert same_bits(partial.score(windows), expected)


def test_model_tells_what_it_holds(small_model):
    model = windowboost.load_model(small_model, rounds=5)
    with open(os.path.join(small_model, "OUTPUT", "boost.dat")) as file:
        features = [int(line) for line in file][:5]
    assert model.features.tolist() == features
    assert model.tables.shape == (5, 16, 2) and model.overlaps.shape == (5,)
    assert np.allclose(model.tables.sum(axis=1), 1.0, atol=1e-5)
    assert model.trainer_sizes is None
    assert windowboost.TRAINER_SIZES["rounds"] >= 1
    assert model.directory == small_model


def test_no_windows_give_no_scores(small_model):
    model = windowboost.load_model(small_model)
    assert model.score(np.zeros((0, 128, 64), np.uint8)).shape == (0,)
    assert model.score(np.zeros((0, 128, 64), np.uint8), staged=True).shape == (0, 20)
