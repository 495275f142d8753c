// The icons a grocery line shows, each drawn as one path. A long list mounts
// them for every line, where lucide's icons are one element per stroke and a
// component that merges class names: the same strokes as one path look the same.

type LineIconProps = { readonly className?: string };

function lineIcon(names: string, d: string) {
  return function LineIcon({ className }: LineIconProps) {
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width="24"
        height="24"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
        strokeLinejoin="round"
        className={className === undefined ? `lucide ${names}` : `lucide ${names} ${className}`}
        aria-hidden="true"
      >
        <path d={d} />
      </svg>
    );
  };
}

/** Lucide's Trash2. */
export const TrashIcon = lineIcon("lucide-trash lucide-trash-2", "M10 11v6M14 11v6M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6M3 6h18M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2");
/** Lucide's ArrowUpDown; a stroke that began with a relative move begins with the same absolute one here. */
export const AisleMoveIcon = lineIcon("lucide-arrow-up-down", "M21 16l-4 4-4-4M17 20V4M3 8l4-4 4 4M7 4v16");
