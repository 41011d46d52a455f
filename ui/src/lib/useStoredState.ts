// A piece of state kept in local storage: read once at creation, written back
// at creation and after every change.
import { type Dispatch, type SetStateAction, useEffect, useState } from "react";
import { readStored, writeStored } from "./storage";
import { useLatest } from "./useLatest";

export function useStoredState<T>(
  key: string,
  parse: (stored: string | null) => T,
  serialize: (value: T) => string = String,
): [T, Dispatch<SetStateAction<T>>] {
  const [value, setValue] = useState<T>(() => parse(readStored(key)));
  const write = useLatest(serialize);
  useEffect(() => {
    writeStored(key, write.current(value));
  }, [key, value, write]);
  return [value, setValue];
}
