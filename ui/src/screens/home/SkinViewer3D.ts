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

export const createSkinViewer: CreateSkinViewer = async (canvas, options) => {
  const { SkinViewer } = await import('skinview3d');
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
