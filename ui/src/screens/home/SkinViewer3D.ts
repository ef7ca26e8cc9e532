// The 3D player model that shows a skin and a cape. The 3D libraries are
// loaded on first use, so they do not weigh on the first screen.

export type TextureSource = HTMLImageElement | HTMLCanvasElement;

export interface SkinViewerOptions {
  width: number;
  height: number;
  zoom: number;
  fov: number;
  autoRotate: boolean;
  autoRotateSpeed: number;
  // Vertical position of the player model.
  playerY?: number;
  // Point the orbit camera looks at.
  cameraTarget?: readonly [number, number, number];
}

export interface SkinViewerHandle {
  readonly canvas: HTMLCanvasElement;
  readonly disposed: boolean;
  showSkin(source: TextureSource): void | Promise<void>;
  showCape(source: TextureSource): void | Promise<void>;
  removeCape(): void;
  resize(width: number, height: number): void;
  pause(): void;
  resume(): void;
  dispose(): void;
}

export type CreateSkinViewer = (canvas: HTMLCanvasElement, options: SkinViewerOptions) => Promise<SkinViewerHandle>;

// Whether the page can draw with WebGL at all, asked of a throw-away 1 px
// canvas whose context is given back at once. Where it cannot (no GPU
// process, a blocked driver), the 3D library would be loaded, compiled and
// kept in memory only to fail on its first context.
export function webglAvailable(doc: Pick<Document, 'createElement'> = document): boolean {
  try {
    const probe = doc.createElement('canvas');
    probe.width = 1;
    probe.height = 1;
    const context = (probe.getContext('webgl2') ?? probe.getContext('webgl')) as WebGLRenderingContext | null;
    if (!context) return false;
    context.getExtension('WEBGL_lose_context')?.loseContext();
    return true;
  } catch {
    return false;
  }
}

export const WEBGL_UNAVAILABLE = 'WebGL is not available';

// Whether this page has already said that it has no WebGL.
export const WEBGL_ABSENCE = { told: false };

interface ViewerFailureLog {
  info(message: string, ...values: unknown[]): void;
  error(message: string, ...values: unknown[]): void;
}

// Logs why a 3D view could not be made. A window without WebGL (no GPU
// process, a blocked driver, a remote desktop) is a state the launcher
// expects and draws the card without the model: said once per page load,
// as information. Any other failure is an error each time.
export function logViewerFailure(log: ViewerFailureLog, what: string, error: unknown): void {
  const text = error instanceof Error ? error.message : String(error);
  if (text !== WEBGL_UNAVAILABLE) {
    log.error(`${what} Failed to create 3D viewer:`, text);
    return;
  }
  if (WEBGL_ABSENCE.told) return;
  WEBGL_ABSENCE.told = true;
  log.info(`${what} ${WEBGL_UNAVAILABLE}: the player models are not shown`);
}

type SkinViewerLibrary = Pick<typeof import('skinview3d'), 'SkinViewer'>;

// The viewer factory over a WebGL check and the library's loader (both the
// page's own unless a test hands in others).
export function skinViewerFactory(
  canDraw: () => boolean = webglAvailable,
  loadLibrary: () => Promise<SkinViewerLibrary> = () => import('skinview3d'),
): CreateSkinViewer {
  return async (canvas, options) => {
    if (!canDraw()) throw new Error(WEBGL_UNAVAILABLE);
    const { SkinViewer } = await loadLibrary();
    const viewer = new SkinViewer({ canvas, width: options.width, height: options.height });
    viewer.zoom = options.zoom;
    viewer.fov = options.fov;
    viewer.autoRotate = options.autoRotate;
    viewer.autoRotateSpeed = options.autoRotateSpeed;
    if (options.playerY !== undefined) viewer.playerObject.position.y = options.playerY;
    if (options.cameraTarget) {
      viewer.controls.target.set(...options.cameraTarget);
      viewer.controls.update();
    }
    return {
      canvas,
      get disposed() {
        return viewer.disposed;
      },
      showSkin: (source) => viewer.loadSkin(source),
      showCape: (source) => viewer.loadCape(source),
      removeCape: () => viewer.resetCape(),
      resize: (width, height) => viewer.setSize(width, height),
      pause: () => {
        viewer.renderPaused = true;
      },
      resume: () => {
        viewer.renderPaused = false;
      },
      dispose: () => viewer.dispose(),
    };
  };
}

export const createSkinViewer: CreateSkinViewer = skinViewerFactory();
