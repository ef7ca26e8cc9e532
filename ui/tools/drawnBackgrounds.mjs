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

// [r, g, b] of a colour written #rrggbb.
const hex = (colour) => [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));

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
  const [r, g, b] = hex(colour);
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

// Signed distance from (x, y) to the edge of a box centred on the origin
// with half sides `half` and corner radius `radius` (negative inside).
function roundedBoxDistance(x, y, half, radius) {
  const qx = Math.abs(x) - (half - radius);
  const qy = Math.abs(y) - (half - radius);
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius;
}

// How much of the square pixel of side `step` around (x, y) the rounded box
// covers, from 4 × 4 samples.
function roundedBoxCoverage(x, y, step, half, radius) {
  let inside = 0;
  for (let i = 0; i < 4; i++) {
    for (let j = 0; j < 4; j++) {
      if (roundedBoxDistance(x + ((i + 0.5) / 4 - 0.5) * step, y + ((j + 0.5) / 4 - 0.5) * step, half, radius) < 0) inside++;
    }
  }
  return inside / 16;
}

// The splash logo's ring, at `scale` picture pixels per CSS pixel: a box of
// `size` px with `radius` rounded corners whose `width` px border shows
// linear-gradient(135deg, stops...) (stops evenly spread); the CSS drew it as
// that gradient under a mask that cut out the content box.
function ring({ size, radius, width, stops, scale }) {
  const colours = stops.map(hex);
  const half = size / 2;
  // A 135deg gradient line runs from the top-left corner to the bottom-right
  // one: its length on a square is the diagonal's projection.
  const length = size * Math.SQRT2;
  const colourAt = (x, y) => {
    const t = Math.min(1, Math.max(0, 0.5 + ((x + y) * Math.SQRT1_2) / length)) * (colours.length - 1);
    const k = Math.min(colours.length - 2, Math.floor(t));
    return colours[k].map((c, i) => c + (colours[k + 1][i] - c) * (t - k));
  };
  const pixels = size * scale;
  return encodePng(pixels, pixels, (px, py) => {
    const x = (px + 0.5) / scale - half;
    const y = (py + 0.5) / scale - half;
    const cover =
      roundedBoxCoverage(x, y, 1 / scale, half, radius) * (1 - roundedBoxCoverage(x, y, 1 / scale, half - width, radius - width));
    return [...colourAt(x, y).map(Math.round), Math.round(255 * cover)];
  });
}

// One-dimensional Gaussian blur of a `size` × `size` field along rows
// (`across` false) or columns, with deviation `sigma` in field cells.
function blurPass(field, size, sigma, across) {
  const reach = Math.ceil(3 * sigma);
  const kernel = Array.from({ length: 2 * reach + 1 }, (_, i) => Math.exp(-((i - reach) ** 2) / (2 * sigma * sigma)));
  const total = kernel.reduce((a, b) => a + b, 0);
  const out = new Float64Array(size * size);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let sum = 0;
      for (let k = -reach; k <= reach; k++) {
        const [sx, sy] = across ? [x, y + k] : [x + k, y];
        if (sx >= 0 && sy >= 0 && sx < size && sy < size) sum += field[sy * size + sx] * kernel[k + reach];
      }
      out[y * size + x] = sum / total;
    }
  }
  return out;
}

// The splash logo's glow: box-shadow: 0 0 B1 colour/alpha1, 0 0 B2
// colour/alpha2 ... around a `box` px square with `radius` rounded corners. A
// shadow's blur B is a Gaussian of deviation B / 2; the first shadow lies on
// top. The picture spans the box and 3 deviations of the widest blur on each
// side, `scale` picture pixels per CSS pixel (the glow is smooth, so a
// picture coarser than the screen, stretched, holds it). Inside the box it
// is solid, where the logo covers it.
function boxGlow({ box, radius, shadows, colour, scale }) {
  const margin = 3 * Math.max(...shadows.map((s) => s.blur / 2));
  const span = box + 2 * margin;
  const size = Math.round(span * scale);
  const cell = span / size;
  const shape = new Float64Array(size * size);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      shape[y * size + x] = roundedBoxCoverage((x + 0.5) * cell - span / 2, (y + 0.5) * cell - span / 2, cell, box / 2, radius);
    }
  }
  const layers = shadows.map(({ blur, alpha }) => {
    const sigma = blur / 2 / cell;
    return { alpha, field: blurPass(blurPass(shape, size, sigma, false), size, sigma, true) };
  });
  const rgb = hex(colour);
  return encodePng(size, size, (x, y) => {
    let a = 0;
    for (const layer of [...layers].reverse()) {
      const top = layer.alpha * layer.field[y * size + x];
      a = top + a * (1 - top);
    }
    return [...rgb, Math.round(255 * a)];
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
    // The splash logo's ring: 88 px, 24 px corners, a 2 px border of
    // linear-gradient(135deg, #f97316, #fbbf24, #f97316); drawn at twice
    // the size for screens of two pixels per CSS pixel.
    'splash logo ring': dataUrl(ring({ size: 88, radius: 24, width: 2, stops: ['#f97316', '#fbbf24', '#f97316'], scale: 2 })),
    // Its glow: box-shadow: 0 0 40px rgba(249, 115, 22, 0.5), 0 0 80px
    // rgba(249, 115, 22, 0.2) around the 72 px logo with 18 px corners.
    'splash logo glow': dataUrl(
      boxGlow({
        box: 72,
        radius: 18,
        shadows: [
          { blur: 40, alpha: 0.5 },
          { blur: 80, alpha: 0.2 },
        ],
        colour: '#f97316',
        scale: 0.5,
      }),
    ),
  };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const [name, url] of Object.entries(drawnBackgrounds())) console.log(`${name}: ${url}`);
}
