// A store fed by one event stream of the program, in the shape of the toast
// store: module state, a set of listeners, and a subscription to the event
// only while someone listens. Screens read it with useEventStore;
// `follow` hands every payload to a listener once the state has taken it.
import { useEffect, useState } from "react";
import type { EventName } from "../ipc/backendNames.generated";
import { listen } from "../ipc/bridge";
import { useLatest } from "./useLatest";

export interface EventStore<S, P> {
  get: () => S;
  /** Replaces the state (an answer of a command, a timer's removal). */
  update: (change: (state: S) => S) => void;
  subscribe: (listener: () => void) => () => void;
  follow: (listener: (payload: P) => void) => () => void;
}

/** `reduce` answers the state itself when the payload changes nothing, so readers sleep on. */
export function eventStore<S, P>(
  event: EventName,
  initial: S,
  reduce: (state: S, payload: P) => S,
): EventStore<S, P> {
  let state = initial;
  const listeners = new Set<() => void>();
  const followers = new Set<(payload: P) => void>();
  let stop: (() => void) | null = null;

  const update = (change: (s: S) => S) => {
    const next = change(state);
    if (Object.is(next, state)) return;
    state = next;
    for (const listener of Array.from(listeners)) listener();
  };
  const start = () => {
    stop ??= listen<P>(event, (payload) => {
      update((s) => reduce(s, payload));
      for (const follower of Array.from(followers)) follower(payload);
    });
  };
  const release = () => {
    if (listeners.size === 0 && followers.size === 0 && stop) {
      stop();
      stop = null;
    }
  };

  return {
    get: () => state,
    update,
    subscribe(listener) {
      listeners.add(listener);
      start();
      return () => {
        listeners.delete(listener);
        release();
      };
    },
    follow(listener) {
      const entry = (payload: P) => listener(payload);
      followers.add(entry);
      start();
      return () => {
        followers.delete(entry);
        release();
      };
    },
  };
}

/**
 * The store's state in a component. Not useSyncExternalStore: its updates
 * render at once, one full render per event, and a burst of events (a folder
 * of 190 files enqueued, progress ticks) then starves the page; a state
 * update from a listener is batched by React like any other.
 */
export function useEventStore<S, P>(store: EventStore<S, P>): S {
  const [state, setState] = useState(store.get);
  useEffect(() => {
    setState(store.get());
    return store.subscribe(() => setState(store.get()));
  }, [store]);
  return state;
}

/** Hands every payload of the store's event to `onPayload` while mounted. */
export function useFollow<P>(
  store: Pick<EventStore<unknown, P>, "follow">,
  onPayload: (payload: P) => void,
) {
  const latest = useLatest(onPayload);
  useEffect(() => store.follow((payload) => latest.current(payload)), [store, latest]);
}
