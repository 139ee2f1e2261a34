"""windowboost.train against the trainers on the same windows written as
sample files: the same model files byte for byte, the rates runtime_trainer
prints, whole rounds after an interruption, and its refusals."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import windowboost
from program_runs import RUNTIME_TRAINER, TEST_DIR, model_files, write_sample_files


def console_of_runtime_trainer(*arguments):
    """runtime_trainer's exit status, console (UTF-8) and standard error."""
    done = subprocess.run([RUNTIME_TRAINER, "--threads", "3", *arguments], capture_output=True,
                          encoding="utf-8", stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout, done.stderr


def test_generated_windows_train_the_model_of_the_trainers_with_their_rates(small_model,
                                                                          scratch):
    # The small trainer's 40 + 160 windows of make_samples --seed 5, 20 rounds.
    positives = windowboost.generate_windows(40, True, seed=5)
    negatives = windowboost.generate_windows(160, False, seed=5)
    work = os.path.join(scratch, "work")
    calls = []
    model = windowboost.train(positives, negatives, 20, work, threads=2,
                              progress=lambda *call: calls.append(call))
    assert model_files(work) == model_files(small_model)
    assert model.rounds == 20 and model.directory == work
    status, console, error = console_of_runtime_trainer(
        "--samples", os.path.join(TEST_DIR, "root"), "--work", os.path.join(scratch, "programs"),
        "--rounds", "20")
    assert status == 0, error
    assert model_files(os.path.join(scratch, "programs")) == model_files(work)
    assert [call[0] for call in calls] == list(range(1, 21))
    printed = [line for line in console.splitlines() if line.startswith("ラウンド ")]
    assert printed == ["ラウンド %d / 20: 真陽性率 %f, 偽陽性率 %f" % call for call in calls]
    assert len({call[2] for call in calls}) > 3


def test_any_labels_in_any_layout_train_as_their_sample_files_do(scratch):
    rng = np.random.default_rng(11)
    windows = rng.integers(-10, 261, size=(20, 128, 64), dtype=np.int16)
    windows[0, :64] = -10
    windows[1, :, :32] = 260
    windows[:8, 40:90] = rng.integers(0, 4, size=(8, 50, 64))
    root = os.path.join(scratch, "root", "BoostingData")
    write_sample_files(os.path.join(root, "posDat_64x128"), windows[:8])
    write_sample_files(os.path.join(root, "negDat_64x128"), windows[8:])
    status, _, error = console_of_runtime_trainer(
        "--samples", os.path.join(scratch, "root"), "--work", os.path.join(scratch, "programs"),
        "--rounds", "6")
    assert status == 0, error
    # Fortran-ordered and big-endian arrays are read as their labels.
    windowboost.train(np.asfortranarray(windows[:8]), windows[8:].astype(">i4"), 6,
                      os.path.join(scratch, "module"))
    assert model_files(os.path.join(scratch, "module")) == \
        model_files(os.path.join(scratch, "programs"))


def rounds_and_files(work):
    return windowboost.load_model(work).rounds, model_files(work)


def test_an_exception_from_progress_stops_the_run_with_the_rounds_done(scratch):
    positives = windowboost.generate_windows(40, True, seed=5)
    negatives = windowboost.generate_windows(160, False, seed=5)

    def progress(round, tpr, fpr):
        if round == 3:
            raise KeyboardInterrupt

    work = os.path.join(scratch, "stopped")
    with pytest.raises(KeyboardInterrupt):
        windowboost.train(positives, negatives, 20, work, progress=progress)
    windowboost.train(positives, negatives, 3, os.path.join(scratch, "three"))
    assert rounds_and_files(work) == rounds_and_files(os.path.join(scratch, "three"))


# Without a progress callable no Python code runs during the training to see
# the signal: only the module's check between rounds does.
CHILD = """
import sys, windowboost
positives = windowboost.generate_windows(40, True, seed=5)
negatives = windowboost.generate_windows(160, False, seed=5)
windowboost.train(positives, negatives, 5000, sys.argv[1], threads=2)
"""


def test_ctrl_c_raises_keyboard_interrupt_and_leaves_whole_rounds(scratch):
    work = os.path.join(scratch, "interrupted")
    child = subprocess.Popen([sys.executable, "-c", CHILD, work], stderr=subprocess.PIPE,
                             encoding="utf-8")
    third = os.path.join(work, ".OUTPUT", "LUT", "f_0000002.dat")
    deadline = time.monotonic() + 60
    while not os.path.exists(third) and time.monotonic() < deadline:
        time.sleep(0.01)
    child.send_signal(signal.SIGINT)
    try:
        _, error = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode != 0
    assert error.rstrip().endswith("KeyboardInterrupt")
    rounds, files = rounds_and_files(work)
    assert 3 <= rounds < 5000
    windowboost.train(windowboost.generate_windows(40, True, seed=5),
                      windowboost.generate_windows(160, False, seed=5), rounds,
                      os.path.join(scratch, "whole"))
    assert files == model_files(os.path.join(scratch, "whole"))


WINDOWS = np.zeros((2, 128, 64), np.uint8)
OUT_OF_RANGE = np.zeros((3, 128, 64), np.int32)
OUT_OF_RANGE[2, 9, 5] = 261


@pytest.mark.parametrize("positives, negatives, error, message", [
    (np.zeros((2, 64, 128), np.uint8), WINDOWS, ValueError,
     "positives must have the shape (N, 128, 64), not (2, 64, 128)"),
    (WINDOWS, np.zeros((128, 64), np.uint8), ValueError,
     "negatives must have 3 dimensions, not 2"),
    (WINDOWS, WINDOWS.astype(np.float32), TypeError,
     "negatives must be an array of integer labels, not of float32"),
    (WINDOWS[:0], WINDOWS, ValueError, "positives must hold 1 ... 9999999 windows, not 0"),
    (WINDOWS, OUT_OF_RANGE, windowboost.Error,
     "negatives: window 2, pixel (5, 9): label 261 is outside -10 ... 260"),
])
def test_arrays_refused_before_anything_is_written(positives, negatives, error, message, scratch):
    work = os.path.join(scratch, "work")
    with pytest.raises(error) as raised:
        windowboost.train(positives, negatives, 2, work)
    assert str(raised.value) == message
    assert not os.path.exists(work)


def test_a_directory_with_a_model_is_refused_as_runtime_trainer_refuses_it(small_model):
    before = model_files(small_model)
    with pytest.raises(windowboost.Error) as raised:
        windowboost.train(WINDOWS, WINDOWS, 2, small_model)
    status, _, error = console_of_runtime_trainer("--samples", os.path.join(TEST_DIR, "root"),
                                                  "--work", small_model, "--rounds", "2")
    assert status == 1
    assert error == "runtime_trainer: %s\n" % raised.value
    assert model_files(small_model) == before
