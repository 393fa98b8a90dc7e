// Reads the lines the WebAssembly benchmark drivers print (bench/wasm/median_report.h):
//   "<name>   median   12.3 us  (15 samples of 20)"
const MEDIAN_LINE = /^(\S+)\s+median\s+([\d.]+) (us|ms)\b/;

// {name, value, unit} for a median line, null for any other line.
export function parseMedianLine(text) {
  const match = MEDIAN_LINE.exec(text.trim());
  return match ? { name: match[1], value: Number(match[2]), unit: match[3] } : null;
}
