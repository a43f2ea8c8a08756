/** Swallows the failure of a call whose outcome the page does not show. */
export const ignore = () => {};
