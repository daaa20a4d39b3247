"""Where the points run: a pool of processes on this machine, or the workers of a Dask cluster.
Either way a point that fails is run once more, and then reported as failed; every point is
reported to `finish(task, result)` once, as soon as it is settled."""

import multiprocessing
import os
from collections import Counter, deque
from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, wait
from concurrent.futures.process import BrokenProcessPool

from discsim.grid.worker import run_point

ATTEMPTS = 2  # a point's first run and its one retry
DIED = "the worker process running it died"


def _error(task, text):
    return {"index": task.index, "error": text}


class _Attempts:
    """Counts each point's failed runs; settles a point that succeeded or has failed ATTEMPTS
    times."""

    def __init__(self, finish):
        self.finish = finish
        self.failures = Counter()

    def charge(self, task):
        self.failures[task.index] += 1

    def settle(self, task, result):
        """True when the point is done with (reported to finish), False to run it again."""
        if "error" in result:
            self.charge(task)
            if self.failures[task.index] < ATTEMPTS:
                return False
        self.finish(task, result)
        return True


def _pool(workers):
    # forkserver: each worker starts from a clean interpreter, never from a fork of a parent
    # that may hold threads (Dask's, tqdm's) or a half-run model.
    return ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("forkserver"))


def _run_until_broken(pending, workers, attempts):
    """Runs the pending points, up to two per worker at a time, until every one is settled
    (returns []) or a worker dies (returns the points in flight then: one of them may have
    killed it, so each is charged a run and tried again alone)."""
    pool = _pool(workers)
    inflight = {}
    try:
        while pending or inflight:
            while pending and len(inflight) < 2 * workers:
                task = pending.popleft()
                try:
                    inflight[pool.submit(run_point, task)] = task
                except BrokenProcessPool:
                    pending.appendleft(task)
                    return list(inflight.values())
            done, _ = wait(inflight, return_when=FIRST_COMPLETED)
            suspects = []
            for future in done:
                task = inflight.pop(future)
                error = future.exception()
                if isinstance(error, BrokenProcessPool):
                    suspects.append(task)
                    continue
                result = future.result() if error is None else _error(
                    task, f"{type(error).__name__}: {error}")
                if not attempts.settle(task, result):
                    pending.append(task)
            if suspects:
                return suspects + list(inflight.values())
        return []
    finally:
        # Whatever ends the loop, no queued point starts; a Ctrl-C does not wait for a point.
        pool.shutdown(wait=not inflight, cancel_futures=True)


def _run_alone(task, attempts):
    """Runs a point in a pool of its own until it is settled, so that a death is its own."""
    while True:
        with _pool(1) as pool:
            future = pool.submit(run_point, task)
            try:
                result = future.result()
            except BrokenProcessPool as error:
                result = _error(task, f"{DIED} ({error})")
        if attempts.settle(task, result):
            return


def run_in_pool(tasks, workers, finish):
    """Runs every task in `workers` processes on this machine."""
    attempts = _Attempts(finish)
    pending = deque(tasks)
    while pending:
        for task in _run_until_broken(pending, workers, attempts):
            attempts.charge(task)
            _run_alone(task, attempts)


def _client(scheduler):
    from distributed import Client

    if isinstance(scheduler, Client):
        return scheduler
    if isinstance(scheduler, (str, os.PathLike)) and os.path.isfile(scheduler):
        return Client(scheduler_file=os.fspath(scheduler))
    return Client(scheduler)


def run_on_dask(tasks, scheduler, finish):
    """Runs every task as a Dask task on the cluster of `scheduler` (its address, the file
    `dask-scheduler --scheduler-file` wrote, or a distributed.Client), the results gathered here
    as they come. A worker's death is the scheduler's to handle: it runs the point elsewhere up
    to its allowed-failures, and then the point has failed."""
    from distributed import as_completed
    from distributed.scheduler import KilledWorker

    client = _client(scheduler)
    attempts = _Attempts(finish)
    try:
        tasks = list(tasks)
        futures = client.map(run_point, tasks, pure=False)
        task_of = dict(zip(futures, tasks))
        arrivals = as_completed(futures)
        for future in arrivals:
            task = task_of.pop(future)
            try:
                result = future.result()
            except KilledWorker as error:
                finish(task, _error(task, f"{DIED} ({type(error).__name__}: {error})"))
                continue
            except Exception as error:  # noqa: BLE001  (lost, cancelled: run it again)
                result = _error(task, f"{type(error).__name__}: {error}")
            finally:
                future.release()
            if not attempts.settle(task, result):
                again = client.submit(run_point, task, pure=False)
                task_of[again] = task
                arrivals.add(again)
    finally:
        if client is not scheduler:
            client.close()
