// Vite turns an import ending in "?worker" into a constructor of that worker.
declare module "*?worker" {
  const Made: new () => Worker;
  export default Made;
}
