"""The programs run as a user runs them, and the files they read and write,
for comparing the module with them."""

import os
import subprocess

import numpy as np

MAKE_SAMPLES = os.environ["MAKE_SAMPLES"]
SCORE_MODEL = os.environ["SCORE_MODEL"]
DETECT = os.environ["DETECT"]
SMALL_TRAINER = os.environ["SMALL_TRAINER"]
RUNTIME_TRAINER = os.environ["RUNTIME_TRAINER"]
CALIBRATE_REJECTION = os.environ["CALIBRATE_REJECTION"]
TEST_DIR = os.environ["WINDOWBOOST_TEST_DIR"]


def run(*command, cwd=None):
    """The program's exit status, standard output and standard error."""
    # The trainer's console is CP932; the other programs' is ASCII.
    done = subprocess.run(command, cwd=cwd, capture_output=True, encoding="cp932",
                          errors="replace", stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout, done.stderr


def write_sample_files(directory, windows):
    """Window i as directory/f_%07d.dat, every pixel listed, as make_samples writes them."""
    os.makedirs(directory, exist_ok=True)
    prefixes = [f"{x} {y} " for y in range(128) for x in range(64)]
    for i, window in enumerate(windows):
        text = "".join(p + str(label) + "\n" for p, label in zip(prefixes, window.ravel().tolist()))
        with open(os.path.join(directory, "f_%07d.dat" % i), "w") as file:
            file.write(text)


def model_files(work):
    """The model files a run left in work (OUTPUT/, .OUTPUT/LUT/) with their bytes."""
    found = {}
    for sub in ("OUTPUT", os.path.join(".OUTPUT", "LUT")):
        for name in sorted(os.listdir(os.path.join(work, sub))):
            with open(os.path.join(work, sub, name), "rb") as file:
                found[os.path.join(sub, name)] = file.read()
    return found


def read_sample_file(path):
    values = np.loadtxt(path, dtype=np.int64).reshape(-1, 3)
    window = np.zeros((128, 64), dtype=np.int64)
    window[values[:, 1], values[:, 0]] = values[:, 2]
    return window


def write_pgm(path, labels):
    height, width = labels.shape
    with open(path, "wb") as file:
        file.write(b"P5\n%d %d\n255\n" % (width, height) + labels.astype(np.uint8).tobytes())


def read_pgm(path):
    with open(path, "rb") as file:
        data = file.read()
    magic, width, height, maxval, pixels = data.split(maxsplit=4)
    assert magic == b"P5" and maxval == b"255"
    return np.frombuffer(pixels, dtype=np.uint8).reshape(int(height), int(width))


def scores_of_score_model(model, positives, negatives=None, rounds=None):
    """score_model's --scores column, read back to the same doubles."""
    csv = os.path.join(os.path.dirname(positives), "scores.csv")
    command = [SCORE_MODEL, "--model", model, "--positives", positives, "--threads", "3",
               "--scores", csv]
    if negatives:
        command += ["--negatives", negatives]
    if rounds:
        command += ["--rounds", str(rounds)]
    status, _, error = run(*command)
    assert status == 0, error
    with open(csv) as file:
        next(file)
        return np.array([float(line.rsplit(",", 1)[1]) for line in file])


def detections_csv(name, detections):
    """detect's detections CSV of one scene, written from the module's array."""
    lines = ["scene,x,y,width,height,scale,score\n"]
    for d in detections:
        lines.append("%s,%.10g,%.10g,%.10g,%.10g,%.10g,%.17g\n" %
                     (name, d["x"], d["y"], d["width"], d["height"], d["scale"], d["score"]))
    return "".join(lines)
