"""Ending the programs a test started."""
import signal
import subprocess


def stop_process(proc, grace=5.0, sig=signal.SIGTERM):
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
