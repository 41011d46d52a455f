// Where an arrow key moves the focus among the controls of a list's rows:
// left and right within the row, up and down to the same place in the row
// above or below (the last control where that row has fewer), Home and End
// to the row's first and last control.

export interface RovingPlace {
  row: number;
  control: number;
}

/** The place the key moves to, or null where the key does not move (or the edge is reached). */
export function rovingMove(
  counts: readonly number[],
  from: RovingPlace,
  key: string,
): RovingPlace | null {
  const last = (row: number) => counts[row] - 1;
  const toRow = (row: number): RovingPlace | null => {
    let r = row;
    const step = row < from.row ? -1 : 1;
    // Rows without a control are passed over.
    while (r >= 0 && r < counts.length && counts[r] === 0) r += step;
    if (r < 0 || r >= counts.length) return null;
    return { row: r, control: Math.min(from.control, last(r)) };
  };
  switch (key) {
    case "ArrowLeft":
      return from.control > 0 ? { row: from.row, control: from.control - 1 } : null;
    case "ArrowRight":
      return from.control < last(from.row) ? { row: from.row, control: from.control + 1 } : null;
    case "Home":
      return { row: from.row, control: 0 };
    case "End":
      return { row: from.row, control: last(from.row) };
    case "ArrowUp":
      return toRow(from.row - 1);
    case "ArrowDown":
      return toRow(from.row + 1);
    default:
      return null;
  }
}
