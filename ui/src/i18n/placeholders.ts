// Fills {name} placeholders (a letter, then letters or digits) from the given values; a placeholder
// without a value stays as it is, braces and all, so a missing value shows instead of vanishing.

export type PlaceholderValues = Record<string, string | number | boolean | null | undefined>;

export function fillPlaceholders(text: string, values: PlaceholderValues = {}): string {
  return text.replace(/\{([A-Za-z][A-Za-z0-9]*)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) && values[name] !== undefined ? String(values[name]) : whole,
  );
}
