"""Ending the programs a test started."""
import signal
import subprocess


# Generous: a sanitizer build checks for leaks as it ends, which takes many seconds on a
# busy machine, and a kill in the middle of that check leaves the sanitizer's own
# helper process behind, spinning on a core for good.
GRACE = 120.0


def stop_process(proc, grace=GRACE, sig=signal.SIGTERM):
    """Asks a process to end with `sig`, kills it when it has not ended after `grace`
    seconds, and reaps it. Nothing happens to one that has ended already."""
    if proc.poll() is not None:
        return
    proc.send_signal(sig)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
