// Codes are compared as the kernel compares them: after NFKC normalisation.
export const MIN_CODE_LENGTH = 4;

export const sameCode = (a: string, b: string) => a.normalize('NFKC') === b.normalize('NFKC');

export const codeTooShort = (code: string) => [...code].length < MIN_CODE_LENGTH;
