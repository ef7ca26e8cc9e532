// The memory slider with its labelled ticks and the recommended size.
import { useTranslation } from '../../i18n';
import { cn } from '../../lib/utils';
import { MEMORY_STEP_MB, memoryLabel, type MemoryScale } from './profileForm';

export function MemorySlider({ scale, value, onChange }: { scale: MemoryScale; value: number; onChange: (mb: number) => void }) {
  const { t } = useTranslation();
  // A size above the machine's memory is shown as it is stored; only the
  // slider stops at its top.
  const shown = Math.min(value, scale.maxMb);
  return (
    <div className="flex flex-col gap-2">
      <label className="flex flex-col gap-2 text-sm font-medium">
        <span>
          {t('profiles.allocatedMemory')}: <span data-testid="memory-value" className="text-ov-orange">{memoryLabel(value)}</span>
        </span>
        <input
          type="range"
          data-testid="memory-slider"
          min={scale.minMb}
          max={scale.maxMb}
          step={MEMORY_STEP_MB}
          value={shown}
          onChange={(event) => onChange(Number(event.target.value))}
          className="w-full accent-ov-orange"
        />
      </label>
      <div className="relative h-4 text-[0.7rem] text-muted-foreground" aria-hidden>
        {scale.ticks.map((tick, index) => {
          const last = index === scale.ticks.length - 1;
          return (
            <span
              key={tick.gb}
              data-testid="memory-tick"
              className={cn('absolute whitespace-nowrap', tick.recommended && 'font-semibold text-ov-orange')}
              style={{
                left: `${tick.at * 100}%`,
                transform: index === 0 ? 'none' : last ? 'translateX(-100%)' : 'translateX(-50%)',
              }}
            >
              {tick.gb} GB{tick.recommended ? ` (${t('profiles.recommended')})` : ''}
            </span>
          );
        })}
      </div>
    </div>
  );
}
