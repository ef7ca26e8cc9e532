// The particles of the launch overlay: drawn once per mount with random
// values that stay fixed while the overlay is mounted.

export const BLOCK_COLOURS: readonly { fill: string; border: string }[] = [
  { fill: '#8B4513', border: '#654321' },
  { fill: '#567D46', border: '#3D5C33' },
  { fill: '#808080', border: '#606060' },
  { fill: '#CD853F', border: '#A0522D' },
  { fill: '#4169E1', border: '#2850A0' },
  { fill: '#FFD700', border: '#DAA520' },
  { fill: '#00CED1', border: '#008B8B' },
  { fill: '#FF4500', border: '#CC3700' },
  { fill: '#32CD32', border: '#228B22' },
  { fill: '#2F4F4F', border: '#1C3030' },
];

export const SPARK_COLOURS = ['var(--color-ov-orange)', 'var(--color-ov-yellow, #facc15)', 'var(--color-ov-red, #ef4444)'];

export interface Spark {
  x: number;
  y: number;
  size: number;
  delay: number;
  colour: string;
}

export interface Block {
  x: number;
  y: number;
  size: number;
  delay: number;
  fill: string;
  border: string;
}

export interface Ember {
  x: number;
  y: number;
  delay: number;
  drift1: number;
  drift2: number;
}

export interface Particles {
  sparks: Spark[];
  blocks: Block[];
  embers: Ember[];
}

type Random = () => number;

const between = (random: Random, low: number, high: number) => low + random() * (high - low);
const pick = <T>(random: Random, items: readonly T[]): T => items[Math.min(items.length - 1, Math.floor(random() * items.length))];
const radians = (degrees: number) => (degrees * Math.PI) / 180;

export function makeParticles(random: Random = Math.random): Particles {
  const sparks = Array.from({ length: 28 }, (_, i) => {
    const angle = radians((i * 360) / 28 + between(random, 0, 15));
    const distance = between(random, 180, 300);
    return {
      x: Math.cos(angle) * distance,
      y: Math.sin(angle) * distance,
      size: pick(random, [6, 8, 10, 12]),
      delay: between(random, 0, 0.4),
      colour: SPARK_COLOURS[i % 3],
    };
  });
  const blocks = Array.from({ length: 32 }, (_, i) => {
    const angle = radians((i * 360) / 32 + between(random, -7.5, 7.5));
    const distance = between(random, 150, 350);
    const colours = pick(random, BLOCK_COLOURS);
    return {
      x: Math.cos(angle) * distance,
      y: Math.sin(angle) * distance,
      size: pick(random, [16, 24, 32]),
      delay: between(random, 0, 0.5),
      fill: colours.fill,
      border: colours.border,
    };
  });
  const embers = Array.from({ length: 40 }, () => ({
    x: between(random, -250, 250),
    y: between(random, 50, 200),
    delay: 0.3 + between(random, 0, 1.5),
    drift1: between(random, -15, 15),
    drift2: between(random, -30, 30),
  }));
  return { sparks, blocks, embers };
}
