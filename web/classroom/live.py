"""What is shared between the server's threads while it runs: the teacher's
screens listening for events, and each device's allowance of requests."""
import collections
import threading
import time


class Hub:
    """The teacher's screens that are listening. Each has a queue that the
    writer fills after a commit and the screen's own thread empties."""

    LONGEST_QUEUE = 5000

    def __init__(self):
        self.lock = threading.Lock()
        self.listeners = set()

    def listen(self):
        listener = Listener()
        with self.lock:
            self.listeners.add(listener)
        return listener

    def leave(self, listener):
        with self.lock:
            self.listeners.discard(listener)

    def publish(self, events):
        """`events`: (name, data, row id or None)."""
        if not events:
            return
        with self.lock:
            listeners = list(self.listeners)
        for listener in listeners:
            listener.put(events, self.LONGEST_QUEUE)


class Listener:
    def __init__(self):
        self.ready = threading.Condition()
        self.queue = collections.deque()
        self.dropped = False

    def put(self, events, longest):
        with self.ready:
            if len(self.queue) + len(events) > longest:
                # A screen that stopped reading is let go; it loads the
                # whole class again when it comes back.
                self.dropped = True
            else:
                self.queue.extend(events)
            self.ready.notify()

    def take(self, timeout):
        """The events queued, waiting at most `timeout` s for one."""
        with self.ready:
            self.ready.wait_for(lambda: self.queue or self.dropped, timeout)
            events = list(self.queue)
            self.queue.clear()
            return events


class Allowance:
    """Requests a second for each device: `rate` a second, `burst` at once."""

    def __init__(self, rate, burst):
        self.rate = float(rate)
        self.burst = float(burst)
        self.lock = threading.Lock()
        self.buckets = {}

    def take(self, device, clock=time.monotonic):
        at = clock()
        with self.lock:
            tokens, last = self.buckets.get(device, (self.burst, at))
            tokens = min(self.burst, tokens + (at - last) * self.rate)
            ok = tokens >= 1
            if ok:
                tokens -= 1
            self.buckets[device] = (tokens, at)
            if len(self.buckets) > 4096:
                self._forget(at)
            return ok

    def _forget(self, at):
        # A device that has been quiet long enough to refill is like a new one.
        full = self.burst / self.rate if self.rate > 0 else 0
        for device, (tokens, last) in list(self.buckets.items()):
            if at - last >= full:
                del self.buckets[device]
