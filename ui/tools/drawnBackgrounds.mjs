// Prints the page's pre-drawn background pictures as CSS data URLs, for
// index.html (the splash), src/styles.css (the page's grid) and the update
// overlay.
//
//   node tools/drawnBackgrounds.mjs
//
// The web view draws without a GPU on many machines; there a full-window
// gradient, a repeated hard-stop gradient or a 60 px blur costs it hundreds
// of milliseconds of drawing before a frame can show, while a small picture
// stretched or repeated over the same box costs almost nothing. Each picture
// holds the same colours as the CSS it stands for (written beside each one
// below and where it is used).
import { encodePng } from './png.mjs';

// A square picture of `size` pixels; pixel(x, y) gives [r, g, b, a] for the
// pixel centre (x, y) in 0..1.
const png = (size, pixel) => encodePng(size, size, (x, y) => pixel((x + 0.5) / size, (y + 0.5) / size));

const dataUrl = (bytes) => `url(data:image/png;base64,${bytes.toString('base64')})`;

// radial-gradient(ellipse at center, #0a0a0a 0%, #000 100%) over any box:
// the distance is measured in units of the ellipse through the corners.
function background() {
  return png(64, (x, y) => {
    const d = Math.min(1, Math.hypot(2 * x - 1, 2 * y - 1) / Math.SQRT2);
    const v = Math.round(10 * (1 - d));
    return [v, v, v, 255];
  });
}

// Modified Bessel function of the first kind, order 0.
function besselI0(x) {
  let sum = 1;
  let term = 1;
  for (let k = 1; k < 60; k++) {
    term *= (x / (2 * k)) ** 2;
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

// Coverage at distance r from the centre of a disc of radius `radius`
// blurred with a Gaussian of deviation `sigma`.
function blurredDisc(r, radius, sigma) {
  const steps = 300;
  const s2 = sigma * sigma;
  let sum = 0;
  for (let i = 0; i < steps; i++) {
    const rho = ((i + 0.5) / steps) * radius;
    sum += (rho / s2) * Math.exp(-(r * r + rho * rho) / (2 * s2)) * besselI0((r * rho) / s2);
  }
  return Math.min(1, (sum * radius) / steps);
}

// An orb: a disc of `diameter` in `colour`, blurred by `sigma`; the picture
// spans the disc and 3 sigma on each side.
function orb(diameter, colour, sigma) {
  const radius = diameter / 2;
  const half = radius + 3 * sigma;
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
  const table = new Map();
  return png(96, (x, y) => {
    const distance = Math.round(Math.hypot((2 * x - 1) * half, (2 * y - 1) * half));
    if (!table.has(distance)) table.set(distance, blurredDisc(distance, radius, sigma));
    return [r, g, b, Math.round(255 * table.get(distance))];
  });
}

// A repeated tile of 1 px lines: `layers` from bottom to top, each
// {every, colour: [r, g, b], alpha, direction: 'rows' | 'columns'}, a line at
// the start of every `every` pixels, blended one over another as CSS blends
// background layers.
function lineTile(size, layers) {
  return png(size, (fx, fy) => {
    const x = Math.floor(fx * size);
    const y = Math.floor(fy * size);
    let [r, g, b, a] = [0, 0, 0, 0];
    for (const layer of layers) {
      const hit = layer.direction === 'rows' ? y % layer.every === 0 : x % layer.every === 0;
      if (!hit) continue;
      const out = layer.alpha + a * (1 - layer.alpha);
      const mix = (top, under) => (top * layer.alpha + under * a * (1 - layer.alpha)) / out;
      [r, g, b, a] = [mix(layer.colour[0], r), mix(layer.colour[1], g), mix(layer.colour[2], b), out];
    }
    return [Math.round(r), Math.round(g), Math.round(b), Math.round(255 * a)];
  });
}

// A glow: radial-gradient(circle, colour, transparent R) drawn over the
// square around its centre whose half side is R: the colour's alpha falls
// off in a straight line to nothing at R (the web view blends the two stops
// premultiplied, so the colour itself stays).
function glow(colour, alpha) {
  return png(128, (x, y) => {
    const d = Math.min(1, Math.hypot(2 * x - 1, 2 * y - 1));
    return [...colour, Math.round(255 * alpha * (1 - d))];
  });
}

const SIGMA = 60;
const ORANGE = [249, 115, 22];
// The splash's and the update overlay's faint grid: linear-gradient(rgba(249,
// 115, 22, 0.03) 1px, transparent 1px) and the same at 90deg, 50 px cells.
const faintGrid = () =>
  lineTile(50, [
  { every: 50, colour: ORANGE, alpha: 0.03, direction: 'columns' },
  { every: 50, colour: ORANGE, alpha: 0.03, direction: 'rows' },
]);
// The page's grid: 1 px lines every 20 px in #21212466 under lines every
// 100 px in #2d2d3033, as four hard-stop gradient layers.
const pageGrid = () =>
  lineTile(100, [
  { every: 20, colour: [33, 33, 36], alpha: 0x66 / 255, direction: 'rows' },
  { every: 20, colour: [33, 33, 36], alpha: 0x66 / 255, direction: 'columns' },
  { every: 100, colour: [45, 45, 48], alpha: 0x33 / 255, direction: 'rows' },
  { every: 100, colour: [45, 45, 48], alpha: 0x33 / 255, direction: 'columns' },
]);

// Each picture by name, as the CSS url() the page uses.
export function drawnBackgrounds() {
  return {
    'splash background': dataUrl(background()),
    'splash orb 1': dataUrl(orb(300, '#f97316', SIGMA)),
    'splash orb 2': dataUrl(orb(250, '#fb923c', SIGMA)),
    'faint grid (50 px)': dataUrl(faintGrid()),
    'page grid (100 px)': dataUrl(pageGrid()),
    // The page's three glows (#ff864914, #d409240f, #ffc32408).
    'orange glow': dataUrl(glow([0xff, 0x86, 0x49], 0x14 / 255)),
    'red glow': dataUrl(glow([0xd4, 0x09, 0x24], 0x0f / 255)),
    'yellow glow': dataUrl(glow([0xff, 0xc3, 0x24], 0x08 / 255)),
  };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const [name, url] of Object.entries(drawnBackgrounds())) console.log(`${name}: ${url}`);
}
