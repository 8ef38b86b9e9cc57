// The badge's gauge: a 28px ring in the current text colour, no number.
const CIRCUMFERENCE = 2 * Math.PI * 28;

export function UsageRing({ value }: { value: number | null }) {
  return (
    <svg className="usage-ring" viewBox="0 0 62 62" width="28" height="28" aria-hidden="true">
      <circle className="usage-ring-disc" cx="31" cy="31" r="28" />
      <circle className="usage-ring-track" cx="31" cy="31" r="28" fill="none" strokeWidth="4" />
      {value !== null && (
        <circle
          className="usage-ring-arc"
          cx="31"
          cy="31"
          r="28"
          fill="none"
          strokeWidth="4"
          strokeLinecap="round"
          transform="rotate(-90 31 31)"
          strokeDasharray={CIRCUMFERENCE.toFixed(1)}
          strokeDashoffset={(CIRCUMFERENCE * (1 - value / 100)).toFixed(2)}
        />
      )}
    </svg>
  );
}
