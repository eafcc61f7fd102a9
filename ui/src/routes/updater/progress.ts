// The progress line of a download: the whole percent, and the sizes in megabytes
// ("50%", "5.0 / 10.0 MB").

const BYTES_PER_MB = 1_048_576;

// A byte count in megabytes with one decimal, a value exactly halfway rounded up. Worked in
// whole tenths, so that no binary fraction tips a halfway value down.
export function megabytes(bytes: number): string {
  const tenths = Math.floor((bytes * 20 + BYTES_PER_MB) / (2 * BYTES_PER_MB));
  return `${Math.floor(tenths / 10)}.${tenths % 10}`;
}

export function progressTexts(percent: number, downloaded: number, total: number): { percent: string; sizes: string } {
  return {
    percent: `${Math.round(percent)}%`,
    sizes: `${megabytes(downloaded)} / ${megabytes(total)} MB`
  };
}
