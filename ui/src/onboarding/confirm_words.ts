// The key card confirmation: three distinct positions drawn with the platform's cryptographic
// random source, and the check of the typed words against the card.

// A uniform integer in [0, bound) by rejection sampling over 32-bit draws.
export function uniformBelow(bound: number, fill: (a: Uint32Array) => void): number {
  const limit = Math.floor(0x1_0000_0000 / bound) * bound;
  const draw = new Uint32Array(1);
  for (;;) {
    fill(draw);
    if (draw[0] < limit) return draw[0] % bound;
  }
}

// Three positions (1-based) from a Fisher–Yates shuffle of all of them, shown in ascending order.
export function drawPositions(count: number, fill: (a: Uint32Array) => void, take = 3): number[] {
  const positions = Array.from({ length: count }, (_, i) => i + 1);
  for (let i = count - 1; i > 0; i--) {
    const j = uniformBelow(i + 1, fill);
    [positions[i], positions[j]] = [positions[j], positions[i]];
  }
  return positions.slice(0, take).sort((a, b) => a - b);
}

const normalise = (word: string) => word.normalize('NFC').trim().toLowerCase();

export type ConfirmProblem = { field: number; key: 'onboarding.text.type-word-no' | 'onboarding.text.word-no-wrong'; n: number };

// The first field (in position order) that is empty or wrong, or null when all match.
export function checkConfirmation(positions: readonly number[], answers: readonly string[], cardWords: readonly string[]): ConfirmProblem | null {
  for (let field = 0; field < positions.length; field++) {
    const typed = normalise(answers[field] ?? '');
    const n = positions[field];
    if (typed === '') return { field, key: 'onboarding.text.type-word-no', n };
    if (typed !== normalise(cardWords[n - 1] ?? '')) return { field, key: 'onboarding.text.word-no-wrong', n };
  }
  return null;
}
