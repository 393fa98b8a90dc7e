// The feature panels' small text tables are written in lower case; a label starts with a capital.
export const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);
